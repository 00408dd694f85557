// The package hold's handle (install_workflow_posix.cpp) points at an open file descriptor.
#include <unistd.h>

#include <cerrno>

#include "package_digest.h"

// The hold must be the one made by the POSIX hold_for_reading, whose pointer leads to an int.
std::optional<PackageDigests> HeldPackageDigests(const std::shared_ptr<void>& hold) {
    if (!hold) {
        return std::nullopt;
    }
    const int fd = *static_cast<const int*>(hold.get());
    off_t offset = 0;
    return DigestAll([fd, &offset](void* buffer, size_t capacity) -> int64_t {
        for (;;) {
            // pread takes its own offset and leaves the descriptor's position alone, so a repeated
            // call digests from the first byte again.
            const ssize_t got = ::pread(fd, buffer, capacity, offset);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                offset += got;
            }
            return got;
        }
    });
}
