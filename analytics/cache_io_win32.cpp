/*
 * Does the Win32 file work behind the cache: resizing an open stream, forcing it to disk, putting
 * one file in another's place and listing files by prefix, with failure reported as false or an
 * empty list.
 */
#include <io.h>
#include <windows.h>

#include "cache_io.h"
#include "text_conversion.h"

bool TruncateOpenFile(std::FILE* file, uint64_t size) {
    // Buffered writes go out first; written after the resize, they could make the file grow again.
    if (std::fflush(file) != 0) {
        return false;
    }
    return _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
}

bool FlushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool ReplaceWithFile(const std::string& source, const std::string& target) {
    const std::wstring from = util::codepage_to_wide(source);
    const std::wstring to = util::codepage_to_wide(target);
    if (from.empty() || to.empty()) {
        return false;
    }
    // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of becoming a
    // copy.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::vector<std::string> FilesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    const size_t slash = prefix.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((prefix + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            // The search yields bare names, so the folder is put back: for prefix "c\ab", "c\" +
            // "abc.txt".
            found.push_back(folder + entry.cFileName);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}
