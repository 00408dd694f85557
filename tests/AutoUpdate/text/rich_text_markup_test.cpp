/*
 * Checks how markup with font and link tags becomes runs of text, and how those runs are broken
 * into lines. ParseRichText gives the runs and a list of link targets; a run's link is an index
 * into that list, or -1 for none. PlainText joins the texts of the runs. LayoutRichText takes the
 * parsed text, a width and a measuring function, and returns pieces with their line and x
 * position. IsOpenableLink judges a link target by itself.
 */
#include "rich_text_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product_colours.h"

namespace {

TEST(RichTextMarkup, LicenceLineGivesTwoColouredLinks) {
    const std::wstring markup =
        L"安装或使用产品，即同意Pelio的最终用户<font color=\"#1F55C2\"><a href=\"https://www.example.com/recovery/"
        L"terms.html\"> 许可协议 </a></font>和<font color=\"#1F55C2\"><a "
        L"href=\"https://www.example.com/recovery/privacy.html\"> 隐私政策</a></font>";
    const RichText text = ParseRichText(markup);
    // A new run starts where the colour or the link changes: plain text, first link, the word
    // between, second link. The blanks inside the links belong to their runs.
    ASSERT_EQ(text.runs.size(), 4u);
    EXPECT_EQ(text.runs[0].text, L"安装或使用产品，即同意Pelio的最终用户");
    EXPECT_FALSE(text.runs[0].hasColor);
    EXPECT_EQ(text.runs[0].link, -1);
    EXPECT_EQ(text.runs[1].text, L" 许可协议 ");
    EXPECT_TRUE(text.runs[1].hasColor);
    EXPECT_EQ(text.runs[1].color, kProductBlue);
    EXPECT_EQ(text.runs[1].link, 0);
    EXPECT_EQ(text.runs[2].text, L"和");
    EXPECT_EQ(text.runs[2].link, -1);
    EXPECT_FALSE(text.runs[2].hasColor);
    EXPECT_EQ(text.runs[3].text, L" 隐私政策");
    EXPECT_EQ(text.runs[3].link, 1);
    ASSERT_EQ(text.links.size(), 2u);
    EXPECT_EQ(text.links[0], L"https://www.example.com/recovery/terms.html");
    EXPECT_EQ(text.links[1], L"https://www.example.com/recovery/privacy.html");
    EXPECT_EQ(PlainText(text), L"安装或使用产品，即同意Pelio的最终用户 许可协议 和 隐私政策");
}

TEST(RichTextMarkup, TagsInAnyCaseAndOddInput) {
    // Tags that change neither colour nor link leave the text in one run, as the bold and
    // underline row shows. A second link opened inside an unclosed one takes over from there,
    // giving two runs and two links. A "<" that begins no complete tag stays as text. CR and LF
    // each turn into a blank, so "a\r\nb" has two, while a br tag gives a line feed. A link
    // without an address still counts as a link.
    const struct {
        const wchar_t* markup;
        const wchar_t* plain;
        std::size_t runs;
        std::size_t links;
    } cases[] = {
        {L"plain text only", L"plain text only", 1, 0},
        {L"<FONT COLOR=\"#FF0000\"><A HREF=\"http://x\">go</A></FONT>", L"go", 1, 1},
        {L"<Font Color='#FF0000'>red</Font> plain", L"red plain", 2, 0},
        {L"a < b and c > d", L"a < b and c > d", 1, 0},
        {L"1 <2", L"1 <2", 1, 0},
        {L"<b>bold</b> &amp; <u>under</u>", L"bold & under", 1, 0},
        {L"line<br>next", L"line\nnext", 1, 0},
        {L"a\r\nb", L"a  b", 1, 0},
        {L"<a href=\"x\">one<a href=\"y\">two</a>", L"onetwo", 2, 2},
        {L"</font></a>stray closers", L"stray closers", 1, 0},
        {L"<font color=\"bogus\">kept colourless</font>", L"kept colourless", 1, 0},
        {L"<a>no href</a>", L"no href", 1, 1},
        {L"", L"", 0, 0},
        {L"<font color=\"#1F55C2\"", L"<font color=\"#1F55C2\"", 1, 0},
    };
    for (const auto& c : cases) {
        const RichText text = ParseRichText(c.markup);
        EXPECT_EQ(PlainText(text), c.plain);
        EXPECT_EQ(text.runs.size(), c.runs) << std::wstring(c.markup).size();
        EXPECT_EQ(text.links.size(), c.links);
    }
    const RichText red = ParseRichText(L"<FONT COLOR=\"#FF0000\"><A HREF=\"http://x\">go</A></FONT>");
    // COLORREF keeps red in the lowest byte, so "#FF0000" is read as 0x0000FF.
    EXPECT_EQ(red.runs[0].color, 0x0000FFu);
    EXPECT_EQ(red.links[0], L"http://x");
    // A closing font tag brings back the colour around it: red, lime, red again, then none after
    // the last closer.
    const RichText nested = ParseRichText(L"<font color=\"red\">r<font color=\"lime\">g</font>r</font>n");
    ASSERT_EQ(nested.runs.size(), 4u);
    EXPECT_EQ(nested.runs[1].color, 0x00FF00u);
    EXPECT_EQ(nested.runs[2].color, 0x0000FFu);
    EXPECT_FALSE(nested.runs[3].hasColor);
    // Entities are decoded in a link's address as well as in the text, so the target has a plain
    // "&" between its parameters.
    const RichText escaped = ParseRichText(L"<a href=\"https://h/?a=1&amp;b=2\">q</a>");
    EXPECT_EQ(escaped.links[0], L"https://h/?a=1&b=2");
}

TEST(RichTextMarkup, OnlyWebAddressesAreOpenable) {
    // The scheme decides, in any letter case: "Http:relative" passes without slashes, while
    // "httpx:" and an address with a leading blank are refused.
    const struct {
        const wchar_t* href;
        bool openable;
    } cases[] = {
        {L"https://www.example.com/recovery/terms.html", true},
        {L"http://example.com", true},
        {L"HTTPS://EXAMPLE.COM", true},
        {L"Http:relative", true},
        {L"file:///C:/Windows/System32/calc.exe", false},
        {L"FILE:C:\\x", false},
        {L"C:\\Windows\\notepad.exe", false},
        {L"javascript:alert(1)", false},
        {L"mailto:a@b", false},
        {L"httpx://a", false},
        {L" https://a", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOpenableLink(c.href), c.openable) << std::wstring(c.href).size();
    }
}

}  // namespace

namespace {

// Every character is 10 units wide: line breaks are then plain arithmetic.
int TenPerCharacter(const std::wstring& s) {
    return static_cast<int>(s.size()) * 10;
}

// One laid-out piece: line counts from 0, and x is the distance from the left edge in the
// measuring function's units.
struct Line {
    int line;
    int x;
    std::wstring text;
};

std::vector<Line> Lay(const std::wstring& markup, int width) {
    std::vector<Line> out;
    for (const RichTextPiece& p : LayoutRichText(ParseRichText(markup), width, TenPerCharacter)) {
        out.push_back({p.line, p.x, p.text});
    }
    return out;
}

TEST(RichTextLayout, WrapsBetweenWordsAndAroundChineseCharacters) {
    // "one two " measures 80, more than the 75 allowed, yet stays whole: the blank at the end of a
    // line does not count, and "one two" takes 70.
    auto lines = Lay(L"one two three", 75);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, L"one two ");
    EXPECT_EQ(lines[1].line, 1);
    EXPECT_EQ(lines[1].x, 0);
    EXPECT_EQ(lines[1].text, L"three");

    // Chinese text can break between any two of these characters without a blank. Three take 30 of
    // the 35 units and a fourth would need 40, so seven characters fall into lines of 3, 3 and 1.
    lines = Lay(L"安装或使用产品", 35);  // three characters a line
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, L"安装或");
    EXPECT_EQ(lines[1].text, L"使用产");
    EXPECT_EQ(lines[2].text, L"品");

    // A run change keeps the position; the link piece starts where the text stopped.
    lines = Lay(L"ab<a href=\"https://x\">cd</a>ef", 100);
    ASSERT_EQ(lines.size(), 3u);
    // "ab" ends at 20 and "cd" at 40; the whole text needs 60 of 100, so the three pieces come
    // from the run changes and not from wrapping.
    EXPECT_EQ(lines[1].x, 20);
    EXPECT_EQ(lines[2].x, 40);

    // A word longer than the line is not split; spaces do not start a wrapped line.
    lines = Lay(L"abcdefghijkl   xy", 50);
    // The first word needs 120 of 50 units and runs over the edge. Its three blanks stay behind
    // it, so "xy" starts the second line cleanly.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, L"abcdefghijkl   ");
    EXPECT_EQ(lines[1].text, L"xy");
    lines = Lay(L"line<br>  next", 500);
    ASSERT_EQ(lines.size(), 2u);
    // Blanks are dropped after a forced break too, even though the width of 500 leaves ample room.
    EXPECT_EQ(lines[1].text, L"next");
    EXPECT_TRUE(Lay(L"", 100).empty());
}

}  // namespace
