// The title strip: it draws the window icon and nothing else.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_host_win32.h"
#include "title_strip.h"

namespace {

using namespace testing_support;

TEST(TitleStrip, DrawsOnlyTheWindowIcon) {
    Host owner(500, 200);
    CDlgTranspTitle strip;
    ASSERT_TRUE(strip.Create(owner.hwnd));
    SetWindowPos(strip.GetSafeHwnd(), HWND_TOP, 3, 3, 447, 45, SWP_SHOWWINDOW);
    strip.SetIconId(224);
    Pump();
    EXPECT_EQ(PixelOf(owner.hwnd, 20, 20), RGB(255, 255, 255));  // nothing of its own
    strip.SetIconId(255);
    InvalidateRect(owner.hwnd, nullptr, TRUE);
    Pump();
    RedrawWindow(strip.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    bool drawn = false;
    for (int x = 8; x < 28 && !drawn; ++x) {
        drawn = PixelOf(strip.GetSafeHwnd(), x, 18) == kBlue;
    }
    EXPECT_TRUE(drawn);
}

}  // namespace
