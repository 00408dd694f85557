// The file layer's system error codes mapped onto the engine's error codes.
#include "file_errors.h"

#include "error.h"

namespace util {

// Rule for a full disk: FAT refuses files of 4 GiB and more with the same code, so a FAT
// volume that still has room is reporting a file that is too large, not a full disk.
std::error_code map_disk_full(volume_type kind, const std::wstring& path) {
    if (kind != volume_type::fat && kind != volume_type::fat32) {
        return make_error(engine_error::disk_full);
    }
    std::wstring folder = path;
    if (!file_is_directory(folder)) {
        const auto cut = folder.find_last_of(L"\\/");
        folder = cut == std::wstring::npos ? std::wstring(L".") : folder.substr(0, cut + 1);
    }
    constexpr int64_t fat_headroom = 2097152;
    const int64_t free_bytes = volume_free_bytes(folder);
    return make_error(free_bytes > fat_headroom ? engine_error::file_too_large : engine_error::disk_full);
}

std::error_code map_file_error(int32_t code, const std::wstring& path) {
    switch (code) {
    case syserr::file_not_found:
    case syserr::path_not_found:
        return make_error(engine_error::not_found);
    case syserr::access_denied:
        return make_error(engine_error::access_denied);
    case syserr::invalid_name:
        return make_error(engine_error::invalid_name);
    case syserr::wrong_disk:
    case syserr::no_such_device:
    case syserr::file_invalid:
        return make_error(engine_error::device_error);
    case syserr::disk_full:
        return path.empty() ? make_error(engine_error::disk_full) : map_disk_full(volume_kind(path), path);
    default:
        return make_error(engine_error::file_error);
    }
}

}  // namespace util
