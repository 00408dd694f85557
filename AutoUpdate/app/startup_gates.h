// What the installer checks before it shows its window: one copy at a time, and a system no
// older than Windows 7 SP1. Also the analytics cache path that the start-up hands to the client.
#pragma once

#include <string>

#include "scoped_handle.h"

// Every copy of the installer creates this mutex; a copy that finds it existing is the second.
constexpr const wchar_t* kInstanceMutexName = L"Global\\YourUniqueAppMutexName";

// Creates (not owning) the single-instance mutex and holds it for the life of the object, which
// is the whole run: also while a gate's box is on screen.
class CInstanceMutex {
public:
    explicit CInstanceMutex(const wchar_t* name = kInstanceMutexName);
    CInstanceMutex(const CInstanceMutex&) = delete;
    CInstanceMutex& operator=(const CInstanceMutex&) = delete;

    // Another copy holds the mutex.
    bool AlreadyExisted() const { return alreadyExisted_; }

private:
    util::scoped_handle handle_;
    bool alreadyExisted_ = false;
};

enum class StartupGate { Passed, SecondInstance, UnsupportedSystem };

// The gates in the order the start-up shows their boxes: the second copy first.
StartupGate EvaluateStartupGates(bool alreadyRunning, bool beforeWindows7Sp1);
// Both gates on this system: the mutex's answer and IsBeforeWindows7Sp1.
StartupGate CheckStartupGates(const CInstanceMutex& instance);
// The text of the box that ends the program at a refused gate; empty for Passed.
const std::wstring& StartupGateMessage(StartupGate gate);

// The analytics cache file: the all-users application-data folder + "\\VIVAVEV\\SV_0F.dat",
// as byte text. The folder is created when missing; the path is computed once per process.
std::string GetDWAnalyticsPath();
