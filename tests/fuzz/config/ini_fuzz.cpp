// Any bytes as INI text: stored names must be lower case, and the written form must be
// readable again (not always to the same content: a stored key that begins with the byte-order
// mark turns into a mark when it is written as the first line).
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
    CIniParser again{std::string(), std::string()};
    if (ok && !again.ParseText(parser.ToText())) {
        __builtin_trap();  // text the parser took must be written in a form it takes again
    }
    return 0;
}
