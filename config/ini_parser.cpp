/*
 * Parses INI text into a map of sections, each a map of keys to values, and answers lookups, edits
 * and saves from it. Names and keys are folded to lower case both when stored and when looked up,
 * which is what makes access case-insensitive. Loading a file first unwraps and verifies the
 * container with the two keys given at construction, then hands the text to ParseText. Writing
 * goes through ToText, which emits sorted plain INI without the comments of the source.
 */
#include "ini_parser.h"

#include <cstdio>
#include <memory>

#include "build_keys.h"
#include "file_io.h"
#include "scoped_file.h"
#include "unwrap.h"

namespace {

constexpr const char* white_space = " \t\r\n\v\f";

// The 6 is the number of characters in white_space and must change with it. A zero byte does not
// count as space.
bool is_space(char c) {
    return c != '\0' && std::char_traits<char>::find(white_space, 6, c) != nullptr;
}

std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(white_space);
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(white_space) - first + 1);
}

// Folds ASCII letters and leaves other bytes alone, so UTF-8 text passes unchanged whatever the
// locale.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = fold(c);
    }
    return s;
}

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// The value part of an entry line: inline comment cut, surrounding quotes removed.
std::string entry_value(const std::string& raw) {
    std::string value = trim(raw);
    // A comment mark counts after white space, so "a;b ; note" becomes "a;b". The loop starts at
    // 1, as the first character has none before it.
    for (size_t i = 1; i < value.size(); ++i) {
        if ((value[i] == ';' || value[i] == '#') && is_space(value[i - 1])) {
            value = trim(value.substr(0, i));
            break;
        }
    }
    // The length test keeps a lone quote from serving as both ends. One pair is removed, so quotes
    // nested inside it stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

bool needs_quotes(const std::string& v) {
    if (v.empty()) {
        return false;
    }
    // Reading trims spaces at the ends and removes an outer pair of quotes, so a bare value of
    // this kind would come back changed.
    if (is_space(v.front()) || is_space(v.back()) || v.front() == '"' || v.back() == '"' || v.front() == ';' ||
        v.front() == '#') {
        return true;
    }
    for (size_t i = 1; i < v.size(); ++i) {
        if ((v[i] == ';' || v[i] == '#') && is_space(v[i - 1])) {
            return true;
        }
    }
    return false;
}

std::string written_value(std::string v) {
    for (char& c : v) {
        // A line break inside a value would start a new line of the file. It is replaced before
        // needs_quotes looks, so a trailing break, now a space, gets the value quoted.
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return needs_quotes(v) ? "\"" + v + "\"" : v;
}

}  // namespace

// The keys are stored as given; they come into use when a container is loaded.
CIniParser::CIniParser(std::string signer_key, std::string unwrap_key)
    : signer_key_(std::move(signer_key)), unwrap_key_(std::move(unwrap_key)) {}

// Replaces the earlier content. When a line is refused, the entries read before it remain, and the
// error text names the line.
bool CIniParser::ParseText(const std::string& text) {
    sections_.clear();
    error_text_.clear();
    IniSection* current = nullptr;  // the unnamed section is created by its first entry
    std::string current_name;
    size_t start = 0;
    // The <= lets the last line through without a line break and treats an empty text as one empty
    // line, which succeeds. Skipped lines are counted too, so the number in an error matches an
    // editor's.
    for (size_t number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Drops a UTF-8 byte order mark, which would otherwise become part of the first name or
        // key.
        if (number == 1 && line.size() > 2 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        // Also removes the carriage return that a CRLF file leaves at the end of the line.
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        const auto fail = [&](const char* what) {
            error_text_ = "line " + std::to_string(number) + what;
            return false;
        };
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                return fail(": missing ']'");
            }
            // Takes what lies between the brackets: "[ Config ]" has its bracket at 9, so 8
            // characters are cut and become "config". Text after the bracket is ignored.
            current_name = lower(trim(line.substr(1, close - 1)));
            // A section named twice continues the same map, and a key given again replaces the
            // earlier value.
            current = &sections_[current_name];
            continue;
        }
        // The first of the two separators splits the line, so in "path=c:\x" the colon belongs to
        // the value.
        const size_t sep = line.find_first_of("=:");
        if (sep == std::string::npos) {
            return fail(": missing separator");
        }
        const std::string key = trim(line.substr(0, sep));
        if (key.empty()) {
            return fail(": empty key");
        }
        // Entries ahead of the first header go into the section with the empty name.
        if (current == nullptr) {
            current = &sections_[current_name];
        }
        (*current)[lower(key)] = entry_value(line.substr(sep + 1));
    }
    return true;
}

bool CIniParser::LoadFileA(const std::string& path) {
    return LoadFileW(util::codepage_to_wide(path));
}

bool CIniParser::LoadFileW(const std::wstring& path) {
    // Only text that unwrapped and verified reaches the parser; the result code tells support
    // which step refused, the caller only needs to know whether a configuration is there.
    std::string text;
    config::unwrap_config_trusted(path, signer_key_, unwrap_key_, text);
    // The text alone decides, so a container with an empty payload counts as not loaded too.
    // Returning here leaves earlier sections and the error text as they were.
    if (text.empty()) {
        return false;
    }
    return ParseText(text);
}

// Leaves value untouched when the section or key is missing.
bool CIniParser::GetValue(const std::string& section, const std::string& key, std::string& value) const {
    const auto s = sections_.find(lower(section));
    if (s == sections_.end()) {
        return false;
    }
    const auto e = s->second.find(lower(key));
    if (e == s->second.end()) {
        return false;
    }
    value = e->second;
    return true;
}

std::string CIniParser::GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) const {
    std::string value;
    // The fallback stands in for a missing key; a key stored with an empty value returns the empty
    // string.
    return GetValue(section, key, value) ? value : fallback;
}

bool CIniParser::HasSection(const std::string& section) const {
    return sections_.count(lower(section)) != 0;
}

bool CIniParser::HasKey(const std::string& section, const std::string& key) const {
    std::string ignored;
    return GetValue(section, key, ignored);
}

// Refers to the live map, so later edits show through it and it must not be used after Release.
const IniSections& CIniParser::GetSections() const {
    return sections_;
}

std::string CIniParser::GetErrorText() const {
    return error_text_;
}

// The parser must have been created with new, as CreateIniParser does, and must not be touched
// afterwards. The interface's destructor is protected, so its users end the object through this
// call.
void CIniParser::Release() {
    delete this;
}

void CIniParser::RemoveSection(const std::string& name) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (iequals(it->first, name)) {
            // The erased iterator cannot be advanced, so the search ends here; folded names are
            // unique anyway.
            sections_.erase(it);
            return;
        }
    }
}

// Removes at most one entry per section, the first in key order whose value matches without regard
// to case.
void CIniParser::RemoveValue(const std::string& value) {
    for (auto& section : sections_) {
        auto& entries = section.second;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (iequals(it->second, value)) {
                entries.erase(it);
                break;
            }
        }
    }
}

// Goes through all sections. When key and guard_key are equal apart from case, nothing is removed.
void CIniParser::RemoveKey(const std::string& key, const std::string& guard_key) {
    for (auto& section : sections_) {
        auto& entries = section.second;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (iequals(it->first, key)) {
                if (!iequals(it->first, guard_key)) {
                    entries.erase(it);
                }
                break;
            }
        }
    }
}

// Empties the content; the two keys and the error text stay.
void CIniParser::Clear() {
    sections_.clear();
}

std::string CIniParser::ToText() const {
    std::string out;
    for (const auto& section : sections_) {
        // The unnamed section gets no header. Its empty name sorts first in the map, so its
        // entries land ahead of the other headers and are read back as unnamed.
        if (!section.first.empty()) {
            out += "[" + section.first + "]\n";
        }
        for (const auto& entry : section.second) {
            out += entry.first + " = " + written_value(entry.second) + "\n";
        }
        out += "\n";
    }
    return out;
}

// Writes plain INI text, not a container, so ParseText can read it but LoadFileW expects something
// else. Binary mode keeps the line ends as bare line feeds.
void CIniParser::SaveFileW(const std::wstring& path) {
    // The file is opened by its wide name: a round trip through the ANSI code page would
    // turn characters outside it into other names.
    util::scoped_file file(util::file_fopen(path, "wb"));
    if (!file) {
        return;
    }
    const std::string text = ToText();
    std::fwrite(text.data(), 1, text.size(), file.get());
}

// Changes nothing in the parser; the slot stays because the order of the interface is fixed.
void CIniParser::ReservedPathOperation(const std::wstring& path) {
    static_cast<void>(util::wide_to_codepage(path));
}

// Creates the section and key when missing. The value is stored as given, without the trimming and
// unquoting ParseText does.
void CIniParser::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    sections_[lower(section)][lower(key)] = value;
}

// Appends to names without clearing it, and lists the unnamed section as an empty string when it
// exists.
bool CIniParser::GetSectionNames(std::vector<std::string>& names) const {
    if (sections_.empty()) {
        return false;
    }
    for (const auto& section : sections_) {
        names.push_back(section.first);
    }
    return true;
}

// The caller owns the result and ends it with Release, for instance through IniParserPtr.
IIniParser* CreateIniParser() {
    return new CIniParser(config::builtin_signer_key(), config::builtin_unwrap_key());
}

IIniParser* CreateIniParser(std::string signer_key, std::string unwrap_key) {
    return new CIniParser(std::move(signer_key), std::move(unwrap_key));
}
