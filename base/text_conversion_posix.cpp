// The system code page natively: paths and files are UTF-8.
#include "text_conversion.h"

namespace util {

std::wstring codepage_to_wide(const std::string& text) {
    return utf8_to_wide(text);
}

std::string wide_to_codepage(const std::wstring& text) {
    return wide_to_utf8(text);
}

}  // namespace util
