// The native build's replacing write and deletion: a new file of a name nobody holds, renamed
// over the name (rename replaces a symbolic link found there, never its target).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "file_io.h"
#include "file_links.h"

namespace util {

bool write_file_replacing(const std::wstring& path, const void* data, size_t size) {
    static std::atomic<unsigned> counter{0};
    const std::string target = wide_to_utf8(path);
    for (int tries = 0; tries < 16; ++tries) {
        const std::string staging =
            target + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".new";
        const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            continue;
        }
        const auto* bytes = static_cast<const char*>(data);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        const bool written = done == size && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || std::rename(staging.c_str(), target.c_str()) != 0) {
            ::unlink(staging.c_str());
            return false;
        }
        return true;
    }
    return false;
}

// POSIX unlink removes a link itself, never its target: only a folder is refused.
bool delete_plain_file(const std::wstring& path) {
    const std::string name = wide_to_utf8(path);
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    return !S_ISDIR(info.st_mode) && ::unlink(name.c_str()) == 0;
}

}  // namespace util
