// The package hold's handle (install_workflow_win32.cpp) is a file HANDLE opened for reading.
#include <windows.h>

#include "package_digest.h"

std::optional<PackageDigests> HeldPackageDigests(const std::shared_ptr<void>& hold) {
    if (!hold) {
        return std::nullopt;
    }
    const HANDLE file = static_cast<HANDLE>(hold.get());
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return std::nullopt;
    }
    return DigestAll([file](void* buffer, size_t capacity) -> int64_t {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
            return -1;
        }
        return got;
    });
}
