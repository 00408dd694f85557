/*
 * Converts paths between wide text and the ANSI code page through the Win32 conversion functions.
 * Each direction calls its function twice, to measure and then to fill.
 */
#include <windows.h>

#include "path_text.h"

namespace config {

std::wstring ansi_to_wide(const std::string& text) {
    // The API reports a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // The length was passed explicitly, so n counts no terminator. A failed measurement yields an
    // empty string.
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    }
    return out;
}

std::string wide_to_ansi(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    }
    return out;
}

}  // namespace config
