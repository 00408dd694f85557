#include <io.h>
#include <windows.h>

#include "cache_io.h"
#include "text_conversion.h"

bool TruncateOpenFile(std::FILE* file, uint64_t size) {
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
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}
