// Text measuring's rules that need no window: the entity table and the height rule.
#include "ui_text_measure.h"

#include <gtest/gtest.h>

#include <string>

#include "display.h"

namespace {

// Each name is tried alone and between two letters, which must survive. The nbsp entity gives an
// ordinary blank here, not U+00A0.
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
    // Names match in exact case and need their semicolon. In "&&lt;;" the first "&" and the last
    // ";" are left over around the replaced entity. Replaced text is not read again: "&amp;amp;"
    // becomes "&amp;" and stops there.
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
    // A scale other than 1 is set first, to show that 15, 17 and 0 come back unscaled while 16
    // alone is converted, to 26 with this scale and face.
    EUI::SetScale(1.5f);
    EUI::SetFaceName(L"Microsoft YaHei");
    EXPECT_EQ(MeasureFontHeight(16), 26);
    EXPECT_EQ(MeasureFontHeight(15), 15);
    EXPECT_EQ(MeasureFontHeight(17), 17);
    EXPECT_EQ(MeasureFontHeight(0), 0);
    // Scale and face are shared by the whole process, so they are set again here; otherwise later
    // tests would run with 1.5 and the Chinese face.
    EUI::SetScale(1.0f);
    EUI::SetFaceName(L"Tahoma");
}

}  // namespace
