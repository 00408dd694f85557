// The package hold's digests: one pass of MD5 and SHA-256 through the held file.
#include "held_package.h"

std::optional<PackageDigests> HashHeldPackage(void* hold) {
    if (!hold) {
        return std::nullopt;
    }
    uint64_t offset = 0;
    return DigestAll([hold, &offset](void* buffer, size_t capacity) -> int64_t {
        size_t got = 0;
        if (!ReadHeldPackage(hold, offset, buffer, capacity, got)) {
            return -1;
        }
        offset += got;
        return static_cast<int64_t>(got);
    });
}
