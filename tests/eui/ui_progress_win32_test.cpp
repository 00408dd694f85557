// The skinned progress bar on a real window.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_host_win32.h"
#include "ui_widgets.h"

namespace {

using namespace testing_support;

TEST(SkinnedProgress, EmptyAndFullBar) {
    Host host;
    HWND bar = host.Child(PROGRESS_CLASSW, L"", 0, 20, 20, 200, 12, 5);
    // Low word is the minimum and high word the maximum, so a position reads as a percentage.
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    EUI::CUIProgress progress;
    ASSERT_TRUE(progress.Attach(bar));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    InvalidateRect(bar, nullptr, TRUE);
    Pump();
    // Row 5 of 12 lies between the top and bottom outline. Column 0 is the outline in its empty
    // colour, and the other two probes hit the white track.
    EXPECT_EQ(PixelOf(bar, 0, 5), RGB(230, 234, 242));
    EXPECT_EQ(PixelOf(bar, 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(bar, 100, 5), RGB(255, 255, 255));
    EXPECT_EQ(progress.LastBarWidth(), 0);

    SendMessageW(bar, PBM_SETPOS, 100, 0);
    InvalidateRect(bar, nullptr, TRUE);
    Pump();
    // One outline column on each side is left out: at scale 1 the bar is 198 wide and fills
    // columns 1 to 198.
    EXPECT_EQ(progress.LastBarWidth(), 200 - EUI::Scale(2));
    for (int x : {1, 100, 198}) {
        EXPECT_EQ(PixelOf(bar, x, 5), RGB(58, 222, 99)) << x;
    }
    EXPECT_EQ(PixelOf(bar, 0, 5), RGB(58, 222, 99));    // outline in the progress colour
    EXPECT_EQ(PixelOf(bar, 199, 5), RGB(58, 222, 99));  // last column is the outline
}

}  // namespace
