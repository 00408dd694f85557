// The title strip's picture buttons: a command only on release over the button, and the
// picture that follows the page.
#include <gtest/gtest.h>
#include <windows.h>

#include "draw_helpers.h"
#include "gui_host_win32.h"
#include "title_button.h"

namespace {

using namespace testing_support;

TEST(TitleButton, SendsOnlyOnReleaseOverTheButton) {
    // A second window receives the commands: they go to the window handed to SetImages, not to the
    // button's parent.
    Host target(200, 100, 600, 40);
    Host page;
    HWND button = page.Child(L"BUTTON", L"", BS_PUSHBUTTON, 300, 0, 48, 48, 1019);
    CTitleButton title;
    ASSERT_TRUE(title.Subclass(button));
    title.SetImages(229, 237, 236, SC_MINIMIZE, target.hwnd);
    EXPECT_EQ(title.GetCurrentImage(), 229u);

    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    EXPECT_EQ(title.GetCurrentImage(), 237u);
    // Mouse coordinates are relative to the button, 48 x 48, so (-30, 70) lies left of it and
    // below it.
    SendMessageW(button, WM_LBUTTONUP, 0, At(-30, 70));  // released outside
    Pump();
    EXPECT_TRUE(target.sysCommands.empty());

    SendMessageW(button, WM_LBUTTONUP, 0, At(24, 24));  // pressed elsewhere, released over it
    Pump();
    ASSERT_EQ(target.sysCommands.size(), 1u);
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
    // before the comparison.
    EXPECT_EQ(target.sysCommands[0] & 0xFFF0, static_cast<WPARAM>(SC_MINIMIZE));
    EXPECT_EQ(title.GetCurrentImage(), 236u);
    EXPECT_EQ(title.GetLastDrawnImage(), 236);
    SendMessageW(button, WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(title.GetCurrentImage(), 229u);
}

TEST(TitleButton, PageDrawnButtonChangesItsPictureWithThePage) {
    Host target(200, 100, 600, 40);
    Host page;
    HWND button = page.Child(L"BUTTON", L"", BS_PUSHBUTTON, 300, 0, 48, 48, 1020);
    CTitleButton title;
    ASSERT_TRUE(title.Subclass(button));
    // With the last argument false, the page's own paint callback draws the picture, asking the
    // button for the current one at each paint.
    title.SetImages(230, 234, 233, SC_CLOSE, target.hwnd, false);
    page.paint = [&](HDC dc) {
        DrawResourceImage(dc, title.GetCurrentImage(), RECT{300, 0, 348, 48}, false, false, 1);
    };
    InvalidateRect(page.hwnd, nullptr, TRUE);
    Pump();
    // Nothing here invalidates the page after the hover. The new colour can appear only if the
    // button itself makes its parent repaint the area under it.
    SendMessageW(button, WM_MOUSEHOVER, 0, At(10, 10));
    Pump();
    EXPECT_EQ(PixelOf(page.hwnd, 302, 2), RGB(0xE8, 0x11, 0x23));  // the page painted the hover picture
}

}  // namespace
