#include "display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The display state is process-wide: every test sets what it relies on.
void Use(float scale, const wchar_t* face) {
    EUI::SetScale(scale);
    EUI::SetFaceName(face);
}

TEST(DisplayScale, StartUpRuleMapsDpiToScale) {
    const struct {
        int dpi;
        float scale;
    } cases[] = {{72, 1.0f}, {96, 1.0f}, {119, 1.0f}, {120, 1.25f}, {144, 1.5f}, {192, 2.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(EUI::ScaleForDpi(c.dpi), c.scale) << c.dpi;
    }
}

TEST(DisplayScale, ScaleRoundsHalfUpAndTruncatesTowardZero) {
    Use(1.0f, L"Tahoma");
    for (int v : {0, 1, 2, 48, 800, 100000}) {
        EXPECT_EQ(EUI::Scale(v), v);
    }
    EXPECT_EQ(EUI::Scale(-1), 0);  // -1 + 0.5 truncates toward zero
    EXPECT_EQ(EUI::Scale(-5), -4);
    EXPECT_FALSE(EUI::IsHighDpi());

    const struct {
        float scale;
        int value;
        int expected;
    } cases[] = {{1.5f, 4, 6},  {1.5f, 32, 48},     {1.5f, 1, 2},   {1.5f, 3, 5}, {1.25f, 2, 3},
                 {1.25f, 6, 8}, {1.25f, 800, 1000}, {2.0f, 24, 48}, {2.0f, 7, 14}};
    for (const auto& c : cases) {
        EUI::SetScale(c.scale);
        EXPECT_EQ(EUI::Scale(c.value), c.expected) << c.scale << " x " << c.value;
        EXPECT_TRUE(EUI::IsHighDpi());
    }
}

TEST(DisplayFont, SizesFollowFaceDeltaAndScale) {
    const struct {
        float scale;
        const wchar_t* face;
        int defaultSize;
        int size18;
    } cases[] = {
        {1.0f, L"Tahoma", 15, 17},
        {1.0f, L"Microsoft YaHei", 18, 20},
        {1.5f, L"Microsoft YaHei", 26, 29},
        {1.5f, L"microsoft yahei", 26, 29},
        {1.5f, L"MICROSOFT YAHEI", 26, 29},
        {1.0f, L"Yu Gothic UI", 18, 20},
        {1.0f, L"tahoma", 15, 17},
        {1.0f, L"Segoe UI", 16, 18},
        {1.25f, L"Segoe UI", 20, 22},
        {2.0f, L"Tahoma", 29, 33},
        {2.0f, L"Microsoft YaHei Light", 31, 35},
    };
    for (const auto& c : cases) {
        Use(c.scale, c.face);
        EXPECT_EQ(EUI::DefaultFontSize(), c.defaultSize) << c.scale << " " << std::wstring(c.face).size();
        EXPECT_EQ(EUI::ScaleFontSize(18), c.size18) << c.scale;
        EXPECT_STREQ(EUI::GetFaceName(), c.face);
    }
}

TEST(DisplayFont, DefaultSizeIsRecomputedOnlyAfterSetScale) {
    Use(1.0f, L"Tahoma");
    ASSERT_EQ(EUI::DefaultFontSize(), 15);
    // A face change alone keeps the cached height: the main window's later face choice does
    // not resize fonts made for the first one.
    EUI::SetFaceName(L"Microsoft YaHei");
    EXPECT_EQ(EUI::DefaultFontSize(), 15);
    EUI::SetScale(1.0f);
    EXPECT_EQ(EUI::DefaultFontSize(), 18);
    EXPECT_EQ(EUI::DefaultFontSize(), 18);
}

TEST(DisplayFont, FaceNameIsCutAt199Characters) {
    const std::wstring longFace(300, L'x');
    Use(1.0f, longFace.c_str());
    EXPECT_EQ(std::wstring(EUI::GetFaceName()), longFace.substr(0, 199));
    EUI::SetFaceName(nullptr);
    EXPECT_STREQ(EUI::GetFaceName(), L"");
    EXPECT_EQ(EUI::ScaleFontSize(18), 18);
}

}  // namespace
