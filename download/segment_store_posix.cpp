// Folder creation for the segment store on POSIX systems.
#include <sys/stat.h>

#include <cerrno>

#include "file_io.h"
#include "segment_store_platform.h"

namespace util {

namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The errors mkdir can give, as the Windows codes CreateDirectoryW would report.
int32_t folder_error(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return syserr::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
        return syserr::access_denied;
    case ENOSPC:
    case EDQUOT:
        return syserr::disk_full;
    case ENAMETOOLONG:
        return syserr::invalid_name;
    case EEXIST:
        return syserr::already_exists;
    default:
        return 0x20000000 | err;  // not a Windows code: maps to file_error
    }
}

bool make(const std::string& folder, int32_t& code) {
    if (folder.empty() || is_folder(folder)) {
        return true;
    }
    const auto cut = folder.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !make(folder.substr(0, cut), code)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0777) == 0) {
        return true;
    }
    const int err = errno;
    if (err == EEXIST && is_folder(folder)) {
        return true;  // another process made it meanwhile
    }
    code = folder_error(err);
    return false;
}

}  // namespace

bool make_folders(const std::wstring& folder, int32_t& code) {
    code = 0;
    std::string path = wide_to_utf8(folder);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return make(path, code);
}

}  // namespace util
