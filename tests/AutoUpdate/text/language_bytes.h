// The bytes of a language file as the program finds them: UTF-16 LE, with or without its mark.
#pragma once

#include <string>

namespace testing_support {

inline std::string Utf16(const std::u16string& text, bool mark = true) {
    std::string bytes = mark ? std::string("\xff\xfe") : std::string();
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace testing_support
