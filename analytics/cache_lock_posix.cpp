// Native builds serve tests, fuzzers and tools on Linux: an advisory lock on a file named
// after the mutex in the temporary folder stands in for the named mutex.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "cache_lock.h"

namespace {

std::string LockFilePath() {
    std::string name = kCacheMutexName;
    for (char& c : name) {
        if (c == '/' || c == '{' || c == '}') {
            c = '_';
        }
    }
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        dir = "/tmp";
    }
    return (dir / (name + ".lock")).string();
}

}  // namespace

bool CacheLock::Lock() {
    if (handle_ != -1) {
        return true;
    }
    const int fd = open(LockFilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

void CacheLock::Unlock() {
    if (handle_ == -1) {
        return;
    }
    const int fd = static_cast<int>(handle_);
    flock(fd, LOCK_UN);
    close(fd);
    handle_ = -1;
}
