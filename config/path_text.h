// Paths in the ANSI code page, as the parser's narrow entry points take them.
#pragma once

#include <string>

namespace config {

// Windows: the ANSI code page; natively paths are UTF-8.
std::wstring ansi_to_wide(const std::string& text);
std::string wide_to_ansi(const std::wstring& text);

}  // namespace config
