/*
 * Parses a colour from text and stores it with red in the lowest byte. The trimmed text is tried
 * as '#' with three or six hex digits, otherwise it is compared with the name table; both routes
 * end in MakeRGB. The members are written only after a complete match, so a failed call leaves
 * both the colour and its validity as they were.
 */
#include "xnamed_colors.h"

#include <cwctype>

namespace {

struct NamedColor {
    const wchar_t* name;
    uint32_t rgb;  // 0xRRGGBB as written in HTML
};

constexpr NamedColor kNames[] = {
    {L"black", 0x000000},  {L"silver", 0xC0C0C0}, {L"gray", 0x808080},   {L"white", 0xFFFFFF},
    {L"maroon", 0x800000}, {L"red", 0xFF0000},    {L"purple", 0x800080}, {L"fuchsia", 0xFF00FF},
    {L"green", 0x008000},  {L"lime", 0x00FF00},   {L"olive", 0x808000},  {L"yellow", 0xFFFF00},
    {L"navy", 0x000080},   {L"blue", 0x0000FF},   {L"teal", 0x008080},   {L"aqua", 0x00FFFF},
};

// Gives 0 to 15, or -1 for a character that is no hex digit; SetColorFromString rejects the text
// on the negative value.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
}

std::wstring Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) {
        return {};
    }
    // A non-blank character exists here, so the backward search succeeds too: for "  red " first
    // is 2, the last is 4 and the length 3.
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    // Both strings must end together, otherwise "re" would pass for "red".
    return i == a.size() && b[i] == 0;
}

}  // namespace

bool CXNamedColors::SetColorFromString(const std::wstring& raw) {
    const std::wstring text = Trimmed(raw);
    // A '#' text of another length falls through to the names and fails there, since none starts
    // with '#'.
    if (!text.empty() && text[0] == L'#' && (text.size() == 7 || text.size() == 4)) {
        int digits[6];
        const std::size_t n = text.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            if ((digits[i] = HexValue(text[i + 1])) < 0) {
                return false;
            }
        }
        unsigned r, g, b;
        if (n == 6) {
            r = static_cast<unsigned>(digits[0] * 16 + digits[1]);
            g = static_cast<unsigned>(digits[2] * 16 + digits[3]);
            b = static_cast<unsigned>(digits[4] * 16 + digits[5]);
        } else {
            // Multiplying by 17 doubles a hex digit (16 * d + d), so "#1AF" gives 0x11, 0xAA and
            // 0xFF, the same as "#11AAFF".
            r = static_cast<unsigned>(digits[0] * 17);
            g = static_cast<unsigned>(digits[1] * 17);
            b = static_cast<unsigned>(digits[2] * 17);
        }
        rgb_ = MakeRGB(r, g, b);
        valid_ = true;
        return true;
    }
    for (const NamedColor& c : kNames) {
        if (EqualNoCase(text, c.name)) {
            rgb_ = MakeRGB(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
            valid_ = true;
            return true;
        }
    }
    return false;
}
