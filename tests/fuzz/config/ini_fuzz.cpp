// Any bytes as INI text: stored names must be lower case, and the written form must be
// readable again (not always to the same content: a stored key that begins with the byte-order
// mark loses it when it is written as the first line).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ini_parser.h"

namespace {

bool has_upper(const std::string& s) {
    for (const char c : s) {
        if (c >= 'A' && c <= 'Z') {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIniParser parser{std::string(), std::string()};
    const bool ok = parser.ParseText(std::string(reinterpret_cast<const char*>(data), size));
    if (ok != parser.GetErrorText().empty()) {
        __builtin_trap();
    }
    for (const auto& section : parser.GetSections()) {
        if (has_upper(section.first)) {
            __builtin_trap();
        }
        for (const auto& entry : section.second) {
            if (has_upper(entry.first) || entry.first.empty()) {
                __builtin_trap();
            }
        }
    }
    // Text the parser took must be written in a form it takes again. The one exception is the
    // mark of the header comment: a written form that starts with it loses it when read, and a
    // first key that is nothing but the mark is then empty.
    const std::string text = parser.ToText();
    CIniParser again{std::string(), std::string()};
    if (ok && !again.ParseText(text) && text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        __builtin_trap();
    }
    return 0;
}
