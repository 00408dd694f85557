// The browse button's suffix: the product folder appended when the path leaves room for it.
#include "folder_suffix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FolderSuffix, ProductFolderIsAppendedWhenItFits) {
    // The longest path accepted has 3 + 248 = 251 characters: the separator and name add 8, giving
    // 259, which with the terminating null fills the 260 of MAX_PATH. A path that already ends in
    // a separator gets no second one.
    const struct {
        std::wstring in;
        std::wstring out;
        bool appended;
    } cases[] = {
        {L"D:\\", L"D:\\Savrana", true},
        {L"D:\\Data", L"D:\\Data\\Savrana", true},
        {L"D:\\Data\\", L"D:\\Data\\Savrana", true},
        {L"\\\\server\\share", L"\\\\server\\share\\Savrana", true},
        {L"C:\\" + std::wstring(248, L'a'), L"C:\\" + std::wstring(248, L'a') + L"\\Savrana", true},  // 251
        {L"C:\\" + std::wstring(249, L'a'), L"C:\\" + std::wstring(249, L'a'), false},                // 252
        {L"C:\\" + std::wstring(300, L'a'), L"C:\\" + std::wstring(300, L'a'), false},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, so a refused path must come back untouched.
        std::wstring path = c.in;
        EXPECT_EQ(AppendProductFolder(path), c.appended) << c.in.size();
        EXPECT_EQ(path, c.out);
    }
}

}  // namespace
