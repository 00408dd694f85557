/*
 * Takes the named mutex with a bounded wait and keeps its handle in handle_, where -1 means not
 * owned; Windows lets only the owning thread release it, so the thread that locked must unlock.
 */
#include <windows.h>

#include "cache_lock.h"

bool CacheLock::Lock(uint32_t waitMs) {
    if (handle_ != -1) {
        return true;
    }
    unavailable_ = false;
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kCacheMutexName);
    if (mutex == nullptr) {
        mutex = CreateMutexA(nullptr, FALSE, kCacheMutexName);
    }
    if (mutex == nullptr) {
        unavailable_ = true;
        return false;
    }
    const DWORD waited = WaitForSingleObject(mutex, waitMs);
    // An abandoned mutex now belongs to this thread too, so it counts as success.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

void CacheLock::Unlock() {
    if (handle_ == -1) {
        return;
    }
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    // Closing a handle does not give up ownership, so the release comes first.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    handle_ = -1;
}
