/*
 * POSIX half of the file operations: an exclusive create with the mode set at once, and thin
 * wrappers over rename and unlink.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "files.h"

namespace cnfpack {

std::FILE* create_file(const std::string& path, bool secret) {
    // O_EXCL refuses an existing name, symbolic links included. Passing the mode to open means a
    // secret file is never readable by others, not even briefly; the umask can only narrow it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        ::close(fd);
    }
    return f;
}

// rename replaces an existing target atomically, provided both names are on one file system.
bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

}  // namespace cnfpack
