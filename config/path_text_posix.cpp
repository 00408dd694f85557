/*
 * Converts paths as UTF-8, forwarding each direction to one util helper.
 */
#include "file_io.h"
#include "path_text.h"

namespace config {

std::wstring ansi_to_wide(const std::string& text) {
    return util::utf8_to_wide(text);
}
std::string wide_to_ansi(const std::wstring& text) {
    return util::wide_to_utf8(text);
}

}  // namespace config
