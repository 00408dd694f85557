// The lock shared by every process that writes the analytics cache (the installer and the
// analytics agent): a named mutex on Windows.
#pragma once

#include <cstdint>

// The name as the agent opens it: with a forward slash, so it lives in the session's
// namespace rather than the kernel's global one.
constexpr char kCacheMutexName[] = "GLOBAL/{C5FD4B75-0292-4B34-9408-0B6CFB5FAE48}";

// How long a writer of the cache waits for the lock before it gives up for this time. Every
// holder keeps the lock only for file work (no network), so this is far more than a holder
// needs, and short enough for the window's thread, which rotates the cache in Init.
constexpr uint32_t kCacheLockWaitMs = 3000;

class CacheLock {
public:
    CacheLock() = default;
    ~CacheLock() { Unlock(); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

    // Waits at most waitMs; true when the lock is owned (also when its previous owner died
    // holding it), false when it could not be had in that time.
    bool Lock(uint32_t waitMs = kCacheLockWaitMs);
    void Unlock();
    // After a failed Lock: true when the lock could not be opened or made at all (another
    // object holds its name, say), false when another writer held it for the whole wait.
    bool Unavailable() const { return unavailable_; }

private:
    std::intptr_t handle_ = -1;
    bool unavailable_ = false;
};
