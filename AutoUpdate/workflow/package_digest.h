// The downloaded package's MD5 and SHA-256 digests, computed together in one pass over its
// bytes: the configuration names the MD5 and, when the maker adds it, the SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Both digests of the file held open by the workflow's package hold (from its first byte,
// through that very handle, so that the bytes checked are the bytes of the held file);
// nothing when it cannot be read.
std::optional<PackageDigests> HeldPackageDigests(const std::shared_ptr<void>& hold);

#ifdef _WIN32
// The file HANDLE inside the package hold (install_workflow_win32.cpp: a util::scoped_handle);
// null without a hold. The one place besides the hold itself that knows its layout.
void* HeldPackageHandle(const std::shared_ptr<void>& hold);
#endif
