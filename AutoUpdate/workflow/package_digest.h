// The downloaded package's MD5 and SHA-256 digests, computed together in one pass over its
// bytes: the configuration names the MD5 and, when the maker adds it, the SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct PackageDigests {
    std::string md5;     // 32 lower-case hexadecimal digits
    std::string sha256;  // 64 lower-case hexadecimal digits
    int64_t size = 0;    // bytes read
};

// Reads up to `capacity` bytes into `buffer`: the count, 0 at the end, negative on an error.
using DigestSource = std::function<int64_t(void* buffer, size_t capacity)>;

// Both digests of everything the source yields; nothing when a read fails.
std::optional<PackageDigests> DigestAll(const DigestSource& source);
