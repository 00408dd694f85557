// The system code page on Windows: the ANSI code page.
#include <windows.h>

#include "text_conversion.h"

namespace util {

std::wstring codepage_to_wide(const std::string& text) {
    // The API takes a length of 0 as an error, so empty text returns before the call.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Called without a buffer, this only measures. The explicit size means no terminator is
    // counted and embedded NULs are converted like other characters.
    const int needed = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring out(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), needed);
    return out;
}

std::string wide_to_codepage(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // With flags 0, a character the code page lacks is replaced, not reported as a failure.
    const int needed = ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

}  // namespace util
