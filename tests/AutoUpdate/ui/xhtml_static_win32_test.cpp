// The rich-text static: web links only are opened, shown in their colour.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_host_win32.h"
#include "xhtml_static.h"

namespace {

using namespace testing_support;

TEST(RichTextStatic, OpensWebLinksOnlyAndShowsThemInTheirColour) {
    std::vector<std::wstring> opened;
    // The opener is static, so it serves every control of the class. Replacing it records the
    // addresses instead of launching a browser.
    CXHTMLStatic::SetShellOpen([&](const std::wstring& a) { opened.push_back(a); });
    Host page(600, 120);
    HWND label = page.Child(L"STATIC", L"", 0, 10, 10, 560, 60, 1010);
    CXHTMLStatic rich;
    ASSERT_TRUE(rich.Subclass(label));
    rich.SetBkColor(RGB(255, 255, 255));
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    // The second link has its tags and attributes in capitals, so the parser must ignore letter
    // case to find both.
    SetWindowTextW(
        label,
        L"请阅读<font color=\"#1F55C2\"><a href=\"https://www.example.com/recovery/terms.html\"> 许可协议 "
        L"</a></font>和<FONT COLOR=\"#1F55C2\"><A HREF=\"file:///C:/Windows/notepad.exe\">本地文件</A></FONT>");
    Pump();
    // The file link is still parsed and laid out as a link; it is refused only when opened. Both
    // must exist before their rectangles are asked for.
    ASSERT_EQ(rich.Text().links.size(), 2u);
    const RECT web = rich.LinkRect(0);
    const RECT file = rich.LinkRect(1);
    ASSERT_GT(web.right, web.left);
    ASSERT_GT(file.right, file.left);
    const LPARAM inWeb = At((web.left + web.right) / 2, (web.top + web.bottom) / 2);
    const LPARAM inFile = At((file.left + file.right) / 2, (file.top + file.bottom) / 2);
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, inWeb);
    SendMessageW(label, WM_LBUTTONUP, 0, inWeb);
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, inFile);
    SendMessageW(label, WM_LBUTTONUP, 0, inFile);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], L"https://www.example.com/recovery/terms.html");
    // The refusal sits in OpenLink itself, so a caller that bypasses the mouse handling cannot
    // open the file address either.
    EXPECT_FALSE(rich.OpenLink(1));
    EXPECT_EQ(rich.LinkAt(POINT{1, 1}), -1);

    // The link words are drawn in the colour of their font element.
    bool blue = false;
    // Glyphs cover only part of the rectangle and their edges may be blended, so the search takes
    // the first pixel of the exact colour.
    for (int x = web.left; x < web.right && !blue; ++x) {
        for (int y = web.top; y < web.bottom && !blue; ++y) {
            blue = PixelOf(label, x, y) == kBlue;
        }
    }
    EXPECT_TRUE(blue);
    // The recorder refers to a local vector, so it must be removed before the test returns.
    CXHTMLStatic::SetShellOpen(nullptr);
}

}  // namespace
