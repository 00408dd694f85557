// Folder creation for the segment store on Windows.
#include <windows.h>

#include "segment_store_platform.h"

namespace util {

namespace {

bool is_folder(const std::wstring& path) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit means something only once
    // that value is ruled out.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "C:", "\\server\share" and the like cannot be created and are not walked past.
bool is_root(const std::wstring& path) {
    if (path.size() == 2 && path[1] == L':') {
        return true;
    }
    if (path.rfind(L"\\\\", 0) == 0 || path.rfind(L"//", 0) == 0) {
        // In \\server\share\a a separator follows the share name, so it is no root; \\server\share
        // has none and ends the walk.
        const auto server_end = path.find_first_of(L"\\/", 2);
        return server_end == std::wstring::npos || path.find_first_of(L"\\/", server_end + 1) == std::wstring::npos;
    }
    return false;
}

bool make(const std::wstring& folder, int32_t& code) {
    if (folder.empty() || is_root(folder) || is_folder(folder)) {
        return true;
    }
    // CreateDirectoryW makes only the last level, so parents come first: C:\a\b recurses to C:\a,
    // then to C:, where is_root stops it.
    const auto cut = folder.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0 && !make(folder.substr(0, cut), code)) {
        return false;
    }
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
        return true;
    }
    // Read before is_folder, whose own system call could replace the thread's last error.
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS && is_folder(folder)) {
        return true;  // another process made it meanwhile
    }
    code = static_cast<int32_t>(err);
    return false;
}

}  // namespace

bool make_folders(const std::wstring& folder, int32_t& code) {
    code = 0;
    std::wstring path = folder;
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return make(path, code);
}

}  // namespace util
