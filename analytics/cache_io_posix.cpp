#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cache_io.h"

bool TruncateOpenFile(std::FILE* file, uint64_t size) {
    if (std::fflush(file) != 0) {
        return false;
    }
    return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool FlushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool ReplaceWithFile(const std::string& source, const std::string& target) {
    if (std::rename(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    // The rename is on the disk once the folder is.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}
