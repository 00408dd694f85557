// Parsing of the language files and of "cfg.ini": UTF-16 LE lines of the language table, the
// "LANGUAGE" choice, the install language and the face table. No file access here.
#include <cstdint>

#include "localization.h"

namespace lang_rules {

namespace {

// The limit counts raw units, with a byte-order mark and the line end included, because it is
// tested before either is stripped. A CR that falls on unit 4096 therefore stays at the end of its
// line, and the LF after it becomes a line of its own.
constexpr size_t kMaxLineUnits = 4096;  // longer text continues as the next line
constexpr size_t kMaxCfgLineBytes = 8191;
constexpr char16_t kByteOrderMark = 0xFEFF;

// UTF-16 code units as a wide text: the same units where wchar_t is 16 bits, code points
// where it is 32 (a lone surrogate is kept as its value).
std::wstring WideFromUnits(const std::u16string& units) {
    if constexpr (sizeof(wchar_t) == 2) {
        return std::wstring(units.begin(), units.end());
    } else {
        std::wstring out;
        out.reserve(units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            const char32_t c = units[i];
            // The index test comes first so that a high surrogate at the very end is not paired
            // with a unit past it. For the pair D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, and the extra increment skips the low half.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
                ++i;
            } else {
                out.push_back(static_cast<wchar_t>(c));
            }
        }
        return out;
    }
}

template <class String>
void RemoveFinalCrLf(String& line) {
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
        line.resize(line.size() - 2);
    }
}

}  // namespace

std::vector<std::wstring> SplitUtf16Lines(std::string_view bytes) {
    std::vector<std::wstring> lines;
    std::u16string line;
    // Both the LF and the length cut end a line through this step, so each resulting line gets the
    // same stripping. Clearing the shared buffer at the end also restarts the length count.
    auto finish = [&] {
        if (!line.empty() && line.front() == kByteOrderMark) {
            line.erase(0, 1);
        }
        RemoveFinalCrLf(line);
        lines.push_back(WideFromUnits(line));
        line.clear();
    };
    // Testing at + 1 rather than size() - 1 keeps empty input from wrapping round to a huge bound.
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        // The casts to uint8_t matter where char is signed: without them the bytes E9 00 would
        // sign-extend to 0xFFE9 instead of 0x00E9.
        const auto unit =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
        line.push_back(unit);
        if (unit == u'\n' || line.size() == kMaxLineUnits) {
            finish();
        }
    }
    // This keeps a last line that has no LF. Text that does end in LF gives no extra empty line.
    if (!line.empty()) {
        finish();
    }
    return lines;
}

std::wstring UnescapeValue(std::wstring_view value) {
    std::wstring out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash before any other character, or at the very end, is kept, and the character
        // after it is examined afresh. Two backslashes followed by n thus give one backslash and a
        // line feed.
        if (value[i] == L'\\' && i + 1 < value.size()) {
            const wchar_t next = value[i + 1];
            const wchar_t replaced = next == L't' ? L'\t' : next == L'r' ? L'\r' : next == L'n' ? L'\n' : 0;
            if (replaced) {
                out.push_back(replaced);
                ++i;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

LangPairs ParseLanguageFile(std::string_view bytes) {
    LangPairs pairs;
    for (const std::wstring& line : SplitUtf16Lines(bytes)) {
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". Keys are neither
        // trimmed nor unescaped, and duplicates are all kept in file order, which lets the first
        // one win in GetText.
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) {
            continue;
        }
        pairs.emplace_back(line.substr(0, eq), UnescapeValue(std::wstring_view(line).substr(eq + 1)));
    }
    return pairs;
}

std::wstring LanguageValueFromCfg(std::string_view bytes, const CodePageDecoder& decode) {
    std::wstring value;
    // The FF FE mark alone selects the UTF-16 reading; all other input goes through decode. In
    // both branches the first line with the key ends the search, even when its value is empty.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        for (const std::wstring& line : SplitUtf16Lines(bytes)) {
            const size_t at = line.find(L"LANGUAGE=");
            if (at != std::wstring::npos) {
                value = line.substr(at + 9);
                break;
            }
        }
    } else {
        // 8-bit lines of at most kMaxCfgLineBytes bytes; the key may sit anywhere in a line and
        // the value starts one character after it (past the "=").
        size_t start = 0;
        while (start < bytes.size()) {
            // The LF is counted into the line before the loop stops, so end moves past start on
            // every round and the outer loop is sure to finish.
            size_t end = start;
            while (end < bytes.size() && end - start < kMaxCfgLineBytes) {
                if (bytes[end++] == '\n') {
                    break;
                }
            }
            const std::string_view line = bytes.substr(start, end - start);
            const size_t at = line.find("LANGUAGE");
            if (at != std::string_view::npos) {
                // The offset 9 is the eight letters of the key plus one separator. A line holding
                // just "LANGUAGE" has size 8, and substr from 9 would throw, hence the check.
                const size_t from = at + 9;
                value = from < line.size() ? decode(std::string(line.substr(from))) : std::wstring();
                break;
            }
            start = end;
        }
    }
    // Lines of the 8-bit branch still carry their CR LF here; those from SplitUtf16Lines have
    // already lost it.
    RemoveFinalCrLf(value);
    return value;
}

std::wstring LanguageFileFromValue(std::wstring value) {
    value = value.substr(0, value.find(L';'));
    // An empty choice (also ";French") names no file: the default stands in.
    return value.empty() ? L"lang\\en.txt" : value;
}

// The search for ".txt" is case-sensitive, and a name without it is returned whole after the last
// slash of either kind.
std::wstring LanguageCodeOfFile(std::wstring_view file) {
    const size_t slash = file.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos) {
        file.remove_prefix(slash + 1);
    }
    return std::wstring(file.substr(0, file.find(L".txt")));
}

std::wstring InstallLanguageFromValue(std::wstring_view value) {
    if (value.empty()) {
        return L"en";
    }
    // Unlike LanguageCodeOfFile, this cuts at the first backslash and ignores forward slashes:
    // "a\\b\\cn.txt" gives "b\\cn".
    value = value.substr(0, value.find(L".txt"));
    const size_t slash = value.find(L'\\');
    return std::wstring(slash == std::wstring_view::npos ? value : value.substr(slash + 1));
}

std::wstring FaceForLanguage(std::wstring_view code) {
    struct Row {
        const wchar_t* needles[2];
        const wchar_t* face;
    };
    static const Row table[] = {
        {{L"ar", nullptr}, L"Segoe UI"},
        {{L"cn", L"zh-tw"}, L"Microsoft YaHei"},
        {{L"ja", nullptr}, L"Yu Gothic UI"},
        {{L"kr", nullptr}, L"Malgun Gothic"},
    };
    // Needles match anywhere in the code and in its exact letter case, and the first matching row
    // wins, so row order matters. The null second needle of a row is skipped.
    for (const Row& row : table) {
        for (const wchar_t* needle : row.needles) {
            if (needle && code.find(needle) != std::wstring_view::npos) {
                return row.face;
            }
        }
    }
    return L"Bahnschrift";
}

}  // namespace lang_rules
