#include <windows.h>

#include "file_io.h"
#include "files.h"

namespace cnfpack {

// Key files get no special protection here: the folder's access rules decide who reads them.
std::FILE* create_file(const std::string& path, bool /*secret*/) {
    HANDLE h = ::CreateFileW(util::utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    ::CloseHandle(h);
    return util::file_fopen(util::utf8_to_wide(path), "wb");
}

bool replace_file(const std::string& from, const std::string& to) {
    return ::MoveFileExW(util::utf8_to_wide(from).c_str(), util::utf8_to_wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const std::string& path) {
    return ::DeleteFileW(util::utf8_to_wide(path).c_str()) != 0;
}

}  // namespace cnfpack
