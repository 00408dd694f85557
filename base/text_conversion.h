// Text between its three forms in this program: wide (UTF-16 on Windows, UTF-32 elsewhere),
// UTF-8, and the system code page the Windows API's narrow functions and the maker's files use.
#pragma once

#include <string>

namespace util {

// UTF-8 <-> wide. Invalid input becomes U+FFFD.
std::string wide_to_utf8(const std::wstring& text);
std::wstring utf8_to_wide(const std::string& text);

// The system code page <-> wide: on Windows the ANSI code page (CP_ACP), natively UTF-8. Empty
// when the text cannot be converted.
std::wstring codepage_to_wide(const std::string& text);
std::string wide_to_codepage(const std::wstring& text);

// A-Z to a-z, every other byte as it is: for names that compare without case (hosts, schemes,
// proxy keys), never for text shown to a user.
std::string ascii_lowercase(std::string text);

}  // namespace util
