/*
 * Does the cache's disk steps with POSIX calls, on the descriptor under a stdio stream or on paths
 * split at their last slash; new files are flushed and closed before the rename puts them in
 * place.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cache_io.h"

bool TruncateOpenFile(std::FILE* file, uint64_t size) {
    // Bytes still buffered in the stream must go out before the cut, or a later flush could make
    // the file grow again.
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
    // Keeping the slash turns "/a" into "/", not an empty name.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

std::vector<std::string> FilesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    const size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
    // For "d/c-pending-" the folder is "d/" and start is "c-pending-".
    const std::string start = prefix.substr(folder.size());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // lstat does not follow symbolic links, so they are left out like folders.
        if (name.compare(0, start.size(), start) == 0 && lstat((folder + name).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode)) {
            found.push_back(folder + name);
        }
    }
    closedir(dir);
    return found;
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}
