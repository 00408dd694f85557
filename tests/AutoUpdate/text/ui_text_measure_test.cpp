// Rules of the page helpers that need no window: the entity table and height rule of text
// measuring, the placement arithmetic of DrawResourceImage and the browse button's suffix.
#include <gtest/gtest.h>

#include <string>

#include "display.h"
#include "folder_suffix.h"
#include "picture_layout.h"
#include "ui_text_measure.h"

namespace {

TEST(Entities, EveryNameOfTheTableStandsForOneCharacter) {
    const struct {
        const wchar_t* name;
        wchar_t c;
    } table[] = {
        {L"&amp;", L'&'},      {L"&bull;", 0x2022},   {L"&cent;", 0x00A2},   {L"&copy;", 0x00A9},
        {L"&deg;", 0x00B0},    {L"&euro;", 0x20AC},   {L"&frac12;", 0x00BD}, {L"&frac14;", 0x00BC},
        {L"&gt;", L'>'},       {L"&iquest;", 0x00BF}, {L"&lt;", L'<'},       {L"&micro;", 0x00B5},
        {L"&middot;", 0x00B7}, {L"&nbsp;", L' '},     {L"&para;", 0x00B6},   {L"&plusmn;", 0x00B1},
        {L"&pound;", 0x00A3},  {L"&quot;", L'"'},     {L"&reg;", 0x00AE},    {L"&sect;", 0x00A7},
        {L"&sup1;", 0x00B9},   {L"&sup2;", 0x00B2},   {L"&times;", 0x00D7},  {L"&trade;", 0x2122},
    };
    for (const auto& e : table) {
        EXPECT_EQ(LookUpEntity(e.name), e.c);
        EXPECT_EQ(ReplaceEntities(std::wstring(L"a") + e.name + L"b"), std::wstring(L"a") + e.c + L"b");
    }
}

TEST(Entities, UnknownOrMiscasedNamesStayAsWritten) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"&AMP;", L"&AMP;"},
        {L"&Copy;", L"&Copy;"},
        {L"&hellip;", L"&hellip;"},
        {L"Tom & Jerry", L"Tom & Jerry"},
        {L"&amp", L"&amp"},
        {L"&&lt;;", L"&<;"},
        {L"&lt;&gt;&amp;amp;", L"<>&amp;"},
        {L"a&frac12;b&nbsp;c", L"a\u00BDb c"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceEntities(c.in), c.out);
    }
}

TEST(Entities, HeightSixteenStandsForTheDefaultFontSize) {
    EUI::SetScale(1.5f);
    EUI::SetFaceName(L"Microsoft YaHei");
    EXPECT_EQ(MeasureFontHeight(16), 26);
    EXPECT_EQ(MeasureFontHeight(15), 15);
    EXPECT_EQ(MeasureFontHeight(17), 17);
    EXPECT_EQ(MeasureFontHeight(0), 0);
    EUI::SetScale(1.0f);
    EUI::SetFaceName(L"Tahoma");
}

TEST(PicturePlacement, SizeIsHalvedForHighResolutionBeforeScaling) {
    const struct {
        float scale;
        bool highRes;
        int pixels;
        int expected;
    } cases[] = {
        {1.0f, false, 48, 48},                        // 229 at 96 DPI
        {1.5f, true, 96, 72},                         // 271 at 144 DPI
        {2.0f, true, 96, 96},                         // 271 at 192 DPI
        {1.25f, true, 96, 60}, {1.5f, true, 31, 23},  // 15 (integer division first) x 1.5 = 22.5, plus 0.5
        {1.5f, false, 31, 47}, {2.0f, true, 1600, 1600},
    };
    for (const auto& c : cases) {
        EUI::SetScale(c.scale);
        const PictureRect r = PlacePicture(c.pixels, c.pixels * 2, c.highRes, {10, 20, 0, 0}, false, false);
        EXPECT_EQ(r.width, c.expected) << c.scale << " " << c.pixels;
        EXPECT_EQ(r.height, EUI::Scale(c.pixels * 2 / (c.highRes ? 2 : 1)));
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
    }
    EUI::SetScale(1.0f);
}

TEST(PicturePlacement, CentringMovesOnlyTheCornerAndMayLeaveTheRectangle) {
    EUI::SetScale(1.0f);
    // A 24-unit picture centred in a 20-unit rectangle starts 2 units left of it.
    PictureRect r = PlacePicture(24, 24, false, {100, 50, 20, 20}, true, false);
    EXPECT_EQ(r.left, 98);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.width, 24);
    r = PlacePicture(24, 24, false, {100, 50, 20, 20}, true, true);
    EXPECT_EQ(r.top, 48);
    r = PlacePicture(72, 72, false, {364, 82, 72, 72}, true, false);
    EXPECT_EQ(r.left, 364);
    r = PlacePicture(14, 14, false, {283, 459, 15, 14}, true, true);
    EXPECT_EQ(r.left, 283);  // an odd difference rounds toward the rectangle's corner
}

TEST(FolderSuffix, ProductFolderIsAppendedWhenItFits) {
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
        std::wstring path = c.in;
        EXPECT_EQ(AppendProductFolder(path), c.appended) << c.in.size();
        EXPECT_EQ(path, c.out);
    }
}

}  // namespace
