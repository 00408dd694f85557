// The skinned push button on a real window: fills, outline and caption read from its pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_host_win32.h"
#include "ui_widgets.h"

namespace {

using namespace testing_support;

// The host is declared before the button because members are built in declaration order and the
// button is created by host.Child.
struct SkinnedButton {
    Host host;
    HWND button;
    EUI::CUIButton skin;
    // Both tables run normal, hover, pressed, disabled, the order in which the constructor passes
    // them to the skin. No frame colour equals a fill colour, so one pixel tells which of the two
    // was painted there.
    static constexpr COLORREF kFill[4] = {RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x20, 0xA0, 0x40),
                                          RGB(0xCC, 0xCC, 0xCC)};
    static constexpr COLORREF kFrame[4] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(90, 90, 90)};

    explicit SkinnedButton(bool rounded, int frameWidth)
        : button(host.Child(L"BUTTON", L"立即安装", BS_PUSHBUTTON, 20, 20, 160, 48, 1011)) {
        skin.SetRounded(rounded);
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(skin.Attach(button));
        skin.SetFillColors(kFill[0], kFill[1], kFill[2], kFill[3]);
        skin.SetFrameColors(kFrame[0], kFrame[1], kFrame[2], kFrame[3], frameWidth);
        skin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
        // The colours are set after Attach, so the whole face is invalidated, and the Pump inside
        // MouseAway lets it repaint before a test reads pixels.
        InvalidateRect(button, nullptr, TRUE);
        MouseAway();
    }
    // The system's own mouse tracking must agree with the messages the test sends.
    void MouseOver() const {
        // Window rectangle and cursor position are both in screen coordinates. Nothing is pumped
        // here: the caller sends WM_MOUSEMOVE itself and then pumps.
        RECT r;
        GetWindowRect(button, &r);
        SetCursorPos(r.left + 5, r.top + 5);
    }
    static void MouseAway() {
        SetCursorPos(1500, 1100);
        Pump();
    }
    // Reads a point clear of the edges and of the caption, so it holds the plain fill of the
    // current state.
    COLORREF Face() const { return PixelOf(button, 12, 10); }
};

TEST(SkinnedButton, FillFollowsNormalHoverPressedHoverNormalDisabled) {
    SkinnedButton b(true, 1);
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[0]);
    b.MouseOver();
    // SendMessageW runs the button's procedure before it returns, so the state has already
    // changed; Pump is there for the repaint that follows.
    SendMessageW(b.button, WM_MOUSEMOVE, 0, At(10, 10));
    Pump();
    EXPECT_EQ(b.skin.GetState(), EUI::kStateHover);
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[1]);
    SendMessageW(b.button, WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[2]);
    SendMessageW(b.button, WM_LBUTTONUP, 0, At(10, 10));
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[1]);
    ASSERT_EQ(b.host.commands.size(), 1u);  // and the click still reached the page
    b.MouseAway();
    SendMessageW(b.button, WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[0]);

    b.MouseOver();
    SendMessageW(b.button, WM_MOUSEMOVE, 0, At(10, 10));
    // Disabling happens while the button is hovered. The leave message sent afterwards must not
    // bring it back to normal, which is why the fill is checked both before and after it.
    EnableWindow(b.button, FALSE);
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[3]);
    b.MouseAway();
    SendMessageW(b.button, WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(b.skin.GetState(), EUI::kStateDisabled);
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[3]);
}

TEST(SkinnedButton, RoundedOutlineIsOnePixelWhateverTheFrameWidth) {
    SkinnedButton b(true, 5);
    // Half of the 160 pixel width; row 24 is likewise half of the 48 pixel height. Both keep the
    // probes away from the rounded corners, where the outline leaves the edge.
    const int mid = 80;
    EXPECT_EQ(PixelOf(b.button, mid, 0), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(b.button, mid, 1), SkinnedButton::kFill[0]);
    EXPECT_EQ(PixelOf(b.button, 0, 24), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(b.button, 1, 24), SkinnedButton::kFill[0]);
    EXPECT_EQ(PixelOf(b.button, 159, 24), SkinnedButton::kFrame[0]);  // the face ends at right - 1
    EXPECT_EQ(PixelOf(b.button, 158, 24), SkinnedButton::kFill[0]);
    EXPECT_EQ(PixelOf(b.button, mid, 47), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(b.button, mid, 46), SkinnedButton::kFill[0]);

    // The square face uses the frame width as given.
    SkinnedButton square(false, 4);
    EXPECT_EQ(PixelOf(square.button, mid, 0), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(square.button, mid, 1), SkinnedButton::kFrame[0]);
    // A width of 4 covers rows 0 to 3, so row 4 is the first one with the fill.
    EXPECT_EQ(PixelOf(square.button, mid, 4), SkinnedButton::kFill[0]);
}

TEST(SkinnedButton, CaptionChangeRepaintsAndFillColoursLeaveImageMode) {
    SkinnedButton b(true, 1);
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[0]);
    // New colours that only a repaint shows: the caption change must bring it.
    b.skin.SetFillColors(RGB(4, 5, 6), RGB(4, 5, 6), RGB(4, 5, 6), RGB(4, 5, 6));
    SetWindowTextW(b.button, L"立刻开始");
    Pump();
    EXPECT_EQ(b.Face(), RGB(4, 5, 6)) << "the caption change did not repaint the button";
    // Once an image is set, giving fill colours again must switch the face back to plain colour.
    // The repaint is forced here because only the mode is under test.
    b.skin.SetImage(EUI::UIImageDesc{EUI::kImagePng, 229, {}});
    b.skin.SetFillColors(RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3));
    InvalidateRect(b.button, nullptr, TRUE);
    Pump();
    EXPECT_EQ(b.Face(), RGB(1, 2, 3));
}

}  // namespace
