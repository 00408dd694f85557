// The lock shared by every process that writes the analytics cache (the installer and the
// analytics agent): a named mutex on Windows.
#pragma once

#include <cstdint>

// The name as the agent opens it: with a forward slash, so it lives in the session's
// namespace rather than the kernel's global one.
constexpr char kCacheMutexName[] = "GLOBAL/{C5FD4B75-0292-4B34-9408-0B6CFB5FAE48}";

class CacheLock {
public:
    CacheLock() = default;
    ~CacheLock() { Unlock(); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

    // Waits without time limit; true when the lock is owned (also when its previous owner
    // died holding it).
    bool Lock();
    void Unlock();

private:
    std::intptr_t handle_ = -1;
};
