// The markup of the rich-text static: plain text with font elements (color attribute) and
// anchor elements (href attribute), tag names and attribute names in any letter case, entity
// names of the entity table, and <br> for a line break. Other tags are dropped and their text
// kept; a '<' that opens no tag is text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RichTextRun {
    std::wstring text;
    bool hasColor = false;
    uint32_t color = 0;  // COLORREF layout, valid when hasColor
    int link = -1;       // index into RichText::links, -1 outside any anchor
};

struct RichText {
    std::vector<RichTextRun> runs;
    std::vector<std::wstring> links;  // href of each anchor, in order
};

RichText ParseRichText(const std::wstring& markup);
// The text a reader sees, without any markup.
std::wstring PlainText(const RichText& text);
// Only web addresses are handed to the shell: "http:" or "https:" in any letter case.
bool IsOpenableLink(const std::wstring& href);
// The manual-download address the box opens: the configuration's url1 when it is a web address
// by that rule, else the built-in one.
std::wstring ManualDownloadTarget(const std::wstring& url1, const std::wstring& builtIn);

// One piece of laid-out text: consecutive characters of one run on one line.
struct RichTextPiece {
    std::wstring text;
    std::size_t run = 0;  // index into RichText::runs
    int line = 0;
    int x = 0;
    int width = 0;
};

// Word wrap inside maxWidth: lines break between words, after spaces and around every CJK
// character; a word wider than the line gets a line of its own; spaces that would start a
// wrapped line are dropped; <br> starts a new line.
std::vector<RichTextPiece> LayoutRichText(const RichText& text, int maxWidth,
                                          const std::function<int(const std::wstring&)>& measure);
