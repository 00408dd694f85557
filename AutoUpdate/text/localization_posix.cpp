// Native build: the program directory from /proc, UTF-8 as the "system code page", and no
// partition product or font registry to ask.
#include <unistd.h>

#include <climits>

#include "file_io.h"
#include "localization.h"

namespace lang_platform {

std::wstring ProgramDirectory() {
    char path[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) {
        return {};
    }
    std::string text(path, static_cast<size_t>(length));
    return util::utf8_to_wide(text.substr(0, text.rfind('/')));
}

}  // namespace lang_platform

std::wstring GetInstallLanguage() {
    return lang_rules::InstallLanguageFromValue(L"");
}

bool IsFontFaceInstalled(const std::wstring&) {
    return false;
}
