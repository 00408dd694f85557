// Named colours: "#RRGGBB", "#RGB" and the HTML names in any case, read into COLORREF layout.
#include "xnamed_colors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "product_colours.h"

namespace {

TEST(NamedColors, HexAndNamesInAnyCase) {
    // Red goes in the lowest byte, so "#1F55C2" becomes 0xC2551F. A short form doubles each digit:
    // "#f00" is "#FF0000", read as 0x0000FF. Blanks around the text are ignored, but 5 or 8 digits
    // are refused.
    const struct {
        const wchar_t* text;
        bool valid;
        uint32_t rgb;
    } cases[] = {
        {L"#1F55C2", true, kProductBlue},
        {L"#1f55c2", true, kProductBlue},
        {L" #1F55C2 ", true, kProductBlue},
        {L"#FFF", true, 0xFFFFFF},
        {L"#f00", true, 0x0000FF},
        {L"red", true, 0x0000FF},
        {L"Navy", true, 0x800000},
        {L"LIME", true, 0x00FF00},
        {L"#1F55C", false, 0},
        {L"#1F55C2FF", false, 0},
        {L"#GG55C2", false, 0},
        {L"1F55C2", false, 0},
        {L"", false, 0},
        {L"reddish", false, 0},
    };
    for (const auto& c : cases) {
        CXNamedColors colour(c.text);
        EXPECT_EQ(colour.IsValid(), c.valid) << std::wstring(c.text).size();
        // For invalid rows the 0 in the table is a filler and is not compared.
        if (c.valid) {
            EXPECT_EQ(colour.GetRGB(), c.rgb);
        }
    }
    CXNamedColors kept(L"#102030");
    EXPECT_FALSE(kept.SetColorFromString(L"nonsense"));
    // A failed set keeps the earlier colour: "#102030" is still there as 0x302010.
    EXPECT_EQ(kept.GetRGB(), 0x302010u);
}

}  // namespace
