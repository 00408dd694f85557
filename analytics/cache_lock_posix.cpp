// Native builds serve tests, fuzzers and tools on Linux: an advisory lock on a file named
// after the mutex in the temporary folder stands in for the named mutex.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

bool CacheLock::Lock(uint32_t waitMs) {
    if (handle_ != -1) {
        return true;
    }
    unavailable_ = false;
    const int fd = open(LockFilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        unavailable_ = true;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int rc;
    for (;;) {
        rc = flock(fd, LOCK_EX | LOCK_NB);
        if (rc == 0 || (errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
