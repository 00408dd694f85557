// The folder button: the picked folder gets the product folder.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_host_win32.h"
#include "image_button.h"

namespace {

using namespace testing_support;

TEST(ImageButton, FolderPickerResultGetsTheProductFolder) {
    Host page;
    HWND edit = page.Child(L"EDIT", L"C:\\Program Files (x86)\\Savrana", ES_AUTOHSCROLL, 10, 10, 300, 24, 1009);
    HWND browse = page.Child(L"BUTTON", L"", BS_PUSHBUTTON, 320, 10, 24, 24, 1018);
    CImageButton button;
    ASSERT_TRUE(button.Subclass(browse));
    button.SetImages(222, 220, edit);
    const std::wstring start = L"C:\\Program Files (x86)\\Savrana";
    // 3 + 249 = 252 characters, one more than the longest path that still gets the product folder,
    // so this pick reaches the edit unchanged.
    const std::wstring long252 = L"D:\\" + std::wstring(249, L'x');
    const struct {
        FolderPick pick;
        std::wstring expected;
    } cases[] = {
        {{FolderPick::kChosen, L"D:\\"}, L"D:\\Savrana"}, {{FolderPick::kChosen, L"D:\\Data"}, L"D:\\Data\\Savrana"},
        {{FolderPick::kChosen, long252}, long252},        {{FolderPick::kNoFileSystemPath, L""}, long252},
        {{FolderPick::kCancelled, L""}, long252},
    };
    // The rows share one edit and one button, so their order matters. The last two picks bring no
    // folder and must leave the edit as the third row left it, which is why they expect the
    // 252-character path. The use count rises for them too: it counts clicks, not successful
    // picks.
    int uses = 0;
    for (const auto& c : cases) {
        UINT imageDuringPick = 0;
        // The picker runs inside the click, so it is the one place where the picture shown while
        // the dialog is open can be sampled.
        button.SetFolderPicker([&] {
            imageDuringPick = button.GetCurrentImage();
            return c.pick;
        });
        SendMessageW(browse, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        SendMessageW(browse, WM_LBUTTONUP, 0, At(5, 5));
        Pump();
        wchar_t text[400] = {};
        GetWindowTextW(edit, text, 400);
        EXPECT_EQ(std::wstring(text), c.expected);
        EXPECT_EQ(button.GetUseCount(), ++uses);
        EXPECT_EQ(imageDuringPick, 220u);
        EXPECT_EQ(button.GetCurrentImage(), 222u);
    }
    (void)start;
}

}  // namespace
