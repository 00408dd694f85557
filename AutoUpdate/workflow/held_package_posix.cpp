// The held package on POSIX (the native build): a read descriptor. POSIX has no sharing
// modes: an open descriptor at least keeps the verified file's contents reachable if the name
// is replaced, and the digest is read through it.
#include <fcntl.h>
#include <unistd.h>

#include "file_io.h"
#include "held_package.h"

std::shared_ptr<void> HoldPackage(const std::wstring& path) {
    const int fd = ::open(util::wide_to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::shared_ptr<void>(new int(fd), [](void* p) {
        ::close(*static_cast<int*>(p));
        delete static_cast<int*>(p);
    });
}

bool ReadHeldPackage(void* hold, uint64_t offset, void* buffer, size_t size, size_t& got) {
    got = 0;
    const ssize_t n = ::pread(*static_cast<int*>(hold), buffer, size, static_cast<off_t>(offset));
    if (n < 0) {
        return false;
    }
    got = static_cast<size_t>(n);
    return true;
}
