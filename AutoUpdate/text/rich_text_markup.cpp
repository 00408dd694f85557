/*
 * Turns a small HTML-like markup into runs of text that share one colour and one link, then wraps
 * those runs into positioned pieces. ParseRichText scans for tags and feeds text and tags in
 * source order to a Builder, whose colour stack and current link decide the style of the text
 * added next. LayoutRichText cuts each run into tokens, measures them through the caller's
 * function and places them line by line. Pieces and runs refer back by index, so the RichText must
 * be kept alongside the pieces to find a piece's colour or link.
 */
#include "rich_text_markup.h"

#include <cwctype>

#include "ui_text_measure.h"
#include "xnamed_colors.h"

namespace {

struct Tag {
    bool closing = false;
    std::wstring name;                                              // lower case
    std::vector<std::pair<std::wstring, std::wstring>> attributes;  // names lower case
};

std::wstring Lower(std::wstring s) {
    for (auto& c : s) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return s;
}

bool IsNameChar(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) || c == L'-' || c == L'_';
}

// Parses the inside of <...>; false when it is not a tag (then it stays text).
bool ParseTag(const std::wstring& body, Tag& tag) {
    std::size_t i = 0;
    if (i < body.size() && body[i] == L'/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < body.size() && IsNameChar(body[i])) {
        ++i;
    }
    // A name must start with a letter directly after "<" or "</", so "a < b" and "<3" remain text.
    if (i == nameStart || !std::iswalpha(static_cast<wint_t>(body[nameStart]))) {
        return false;
    }
    tag.name = Lower(body.substr(nameStart, i - nameStart));
    while (i < body.size()) {
        while (i < body.size() && (std::iswspace(static_cast<wint_t>(body[i])) || body[i] == L'/')) {
            ++i;
        }
        const std::size_t attrStart = i;
        while (i < body.size() && IsNameChar(body[i])) {
            ++i;
        }
        // Nothing was consumed as a name, so the index must be advanced here, or the loop would
        // never end on a character such as a stray quote.
        if (i == attrStart) {
            if (i < body.size()) {
                ++i;  // stray character: skip it rather than give up the whole tag
            }
            continue;
        }
        std::wstring name = Lower(body.substr(attrStart, i - attrStart));
        std::wstring value;
        while (i < body.size() && std::iswspace(static_cast<wint_t>(body[i]))) {
            ++i;
        }
        // An attribute without "=" is still recorded, with an empty value.
        if (i < body.size() && body[i] == L'=') {
            ++i;
            while (i < body.size() && std::iswspace(static_cast<wint_t>(body[i]))) {
                ++i;
            }
            if (i < body.size() && (body[i] == L'"' || body[i] == L'\'')) {
                const wchar_t quote = body[i++];
                const std::size_t end = body.find(quote, i);
                // A quote that is never closed takes the rest of the tag as its value.
                const std::size_t stop = end == std::wstring::npos ? body.size() : end;
                value = body.substr(i, stop - i);
                i = stop == body.size() ? stop : stop + 1;
            } else {
                const std::size_t valueStart = i;
                // Only white space ends an unquoted value, so slashes in an address are kept;
                // equally, color=red/ gives "red/".
                while (i < body.size() && !std::iswspace(static_cast<wint_t>(body[i]))) {
                    ++i;
                }
                value = body.substr(valueStart, i - valueStart);
            }
        }
        // Entities are replaced after the value has been cut out, so a quote or space written as
        // an entity cannot end it early.
        tag.attributes.emplace_back(std::move(name), ReplaceEntities(value));
    }
    return true;
}

// Null means the attribute is absent, which differs from present but empty. The first of several
// equal names counts.
const std::wstring* Attribute(const Tag& tag, const wchar_t* name) {
    for (const auto& [n, v] : tag.attributes) {
        if (n == name) {
            return &v;
        }
    }
    return nullptr;
}

class Builder {
public:
    void Text(const std::wstring& raw) {
        std::wstring text = ReplaceEntities(raw);
        // This runs on the decoded text, so a newline reaches Append from LineBreak alone, and
        // Tokens can take each one as a forced break.
        for (auto& c : text) {
            if (c == L'\r' || c == L'\n' || c == L'\t') {
                c = L' ';  // line breaks of the source are spaces; <br> breaks a line
            }
        }
        Append(text);
    }
    void LineBreak() { Append(L"\n"); }
    void OpenFont(const Tag& tag) {
        // A font tag without a usable colour still pushes an entry, a copy of the enclosing
        // colour. Otherwise its closing tag would pop the colour of the font element around it.
        Colour c = colours_.empty() ? Colour{} : colours_.back();
        if (const std::wstring* value = Attribute(tag, L"color")) {
            CXNamedColors parsed;
            if (parsed.SetColorFromString(*value)) {
                c = {true, parsed.GetRGB()};
            }
        }
        colours_.push_back(c);
    }
    void CloseFont() {
        // A closing tag with no open font is ignored.
        if (!colours_.empty()) {
            colours_.pop_back();
        }
    }
    void OpenAnchor(const Tag& tag) {
        const std::wstring* href = Attribute(tag, L"href");
        // An anchor without href takes a slot with an empty string, so link numbers keep matching
        // the anchors in order.
        out_.links.push_back(href ? *href : std::wstring());
        link_ = static_cast<int>(out_.links.size()) - 1;
    }
    // Anchors do not nest: opening a second one replaces the first, and any closing tag ends
    // linking altogether.
    void CloseAnchor() { link_ = -1; }
    RichText Take() { return std::move(out_); }

private:
    struct Colour {
        bool set = false;
        uint32_t rgb = 0;
    };

    void Append(const std::wstring& text) {
        if (text.empty()) {
            return;
        }
        const Colour c = colours_.empty() ? Colour{} : colours_.back();
        if (!out_.runs.empty()) {
            RichTextRun& last = out_.runs.back();
            // Text of equal style joins the last run, so a dropped tag leaves no seam: "a<b>c</b>"
            // gives the single run "ac". Two neighbouring anchors stay apart because their link
            // numbers differ, even with the same href.
            if (last.link == link_ && last.hasColor == c.set && last.color == c.rgb) {
                last.text += text;
                return;
            }
        }
        out_.runs.push_back({text, c.set, c.rgb, link_});
    }

    RichText out_;
    std::vector<Colour> colours_;
    int link_ = -1;
};

}  // namespace

RichText ParseRichText(const std::wstring& markup) {
    Builder builder;
    std::wstring pending;
    for (std::size_t i = 0; i < markup.size();) {
        if (markup[i] == L'<') {
            // The first ">" ends the tag even inside a quoted value.
            const std::size_t end = markup.find(L'>', i + 1);
            Tag tag;
            if (end != std::wstring::npos && ParseTag(markup.substr(i + 1, end - i - 1), tag)) {
                // Text collected so far must go out before the tag is applied, or it would take on
                // the colour or link of the tag that follows it.
                builder.Text(pending);
                pending.clear();
                if (tag.name == L"font") {
                    tag.closing ? builder.CloseFont() : builder.OpenFont(tag);
                } else if (tag.name == L"a") {
                    tag.closing ? builder.CloseAnchor() : builder.OpenAnchor(tag);
                } else if (tag.name == L"br" && !tag.closing) {
                    builder.LineBreak();
                }
                i = end + 1;
                continue;
            }
        }
        // When a "<" opens no tag, just that one character becomes text and scanning resumes right
        // after it. In "<<br>" the first "<" is kept and the rest still breaks the line.
        pending += markup[i++];
    }
    builder.Text(pending);
    return builder.Take();
}

std::wstring PlainText(const RichText& text) {
    std::wstring out;
    for (const RichTextRun& run : text.runs) {
        out += run.text;
    }
    return out;
}

bool IsOpenableLink(const std::wstring& href) {
    // Six characters are enough to hold "https:", the longer of the two prefixes. Nothing after
    // the colon is examined.
    const std::wstring lower = Lower(href.substr(0, 6));
    return lower.rfind(L"http:", 0) == 0 || lower.rfind(L"https:", 0) == 0;
}

std::wstring ManualDownloadTarget(const std::wstring& url1, const std::wstring& builtIn) {
    return IsOpenableLink(url1) ? url1 : builtIn;
}

namespace {

// Characters between which a line may break without a space: CJK ideographs, kana, Hangul,
// and the full-width forms and punctuation that come with them.
bool IsBreakAnywhere(wchar_t c) {
    // The ranges test one wchar_t, so ideographs beyond U+FFFF are not matched and are treated as
    // letters of a word.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Splits a run's text into pieces that stay together on a line.
std::vector<std::wstring> Tokens(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    std::wstring word;
    auto flush = [&] {
        if (!word.empty()) {
            tokens.push_back(word);
            word.clear();
        }
    };
    // "ab  c" followed by a newline gives "ab", two spaces as one token, "c" and the newline. No
    // token is ever empty, which LayoutRichText relies on when it reads token[0].
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\n') {
            flush();
            tokens.emplace_back(L"\n");
        } else if (c == L' ') {
            flush();
            std::size_t end = i;
            while (end < text.size() && text[end] == L' ') {
                ++end;
            }
            tokens.emplace_back(text.substr(i, end - i));
            // The loop's own increment then lands on the first character after the spaces.
            i = end - 1;
        } else if (IsBreakAnywhere(c)) {
            flush();
            tokens.emplace_back(1, c);
        } else {
            word += c;
        }
    }
    flush();
    return tokens;
}

}  // namespace

std::vector<RichTextPiece> LayoutRichText(const RichText& text, int maxWidth,
                                          const std::function<int(const std::wstring&)>& measure) {
    std::vector<RichTextPiece> pieces;
    // Line and position carry over from run to run, so a change of colour does not start a new
    // line. Tokens never span runs, however, so a word that changes colour midway may wrap at that
    // point.
    int line = 0;
    int x = 0;
    for (std::size_t run = 0; run < text.runs.size(); ++run) {
        for (const std::wstring& token : Tokens(text.runs[run].text)) {
            if (token == L"\n") {
                ++line;
                x = 0;
                continue;
            }
            const bool spaces = token[0] == L' ';
            // Spaces that begin the first line are kept as an indent; those after a <br> are
            // dropped like those after a wrap.
            if (spaces && x == 0 && line > 0) {
                continue;
            }
            const int width = measure(token);
            // With maxWidth 100, a word of width 50 at x 60 would reach 110 and moves down, while
            // one ending exactly at 100 stays. Requiring x > 0 avoids an empty line before an
            // overlong word, and spaces may run past the edge without wrapping.
            if (!spaces && x > 0 && x + width > maxWidth) {
                ++line;
                x = 0;
            }
            if (!pieces.empty() && pieces.back().run == run && pieces.back().line == line) {
                pieces.back().text += token;
                // The width of a joined piece is the sum of its separately measured tokens,
                // trailing spaces included, so it always equals the advance of x.
                pieces.back().width += width;
            } else {
                pieces.push_back({token, run, line, x, width});
            }
            x += width;
        }
    }
    return pieces;
}
