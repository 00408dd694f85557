/*
 * Cuts the folder off first, so a dot in a folder name is never taken for the extension or the id.
 */
#include "tracking_id.h"

std::wstring TrackingIdOfProgram(const std::wstring& programPath) {
    const std::size_t slash = programPath.find_last_of(L'\\');
    std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
    const std::size_t extension = name.find_last_of(L'.');
    if (extension != std::wstring::npos) {
        name.erase(extension);
    }
    // "setup.exe" has no dot left here and gives an empty id.
    const std::size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}
