// The package hold (install_workflow_win32.cpp) owns a file HANDLE opened for reading.
#include <windows.h>

#include "package_digest.h"
#include "scoped_handle.h"

// The handle is only borrowed: it stays owned by the hold and is valid while the hold lives.
void* HeldPackageHandle(const std::shared_ptr<void>& hold) {
    return hold ? static_cast<const util::scoped_handle*>(hold.get())->get() : nullptr;
}

std::optional<PackageDigests> HeldPackageDigests(const std::shared_ptr<void>& hold) {
    const HANDLE file = static_cast<HANDLE>(HeldPackageHandle(hold));
    if (!file) {
        return std::nullopt;
    }
    // ReadFile continues from the handle's current position, so rewinding makes the digest cover
    // the whole file even after an earlier read.
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return std::nullopt;
    }
    return DigestAll([file](void* buffer, size_t capacity) -> int64_t {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
            return -1;
        }
        // At the end of the file ReadFile succeeds with 0 bytes, which DigestAll takes as the end.
        return got;
    });
}
