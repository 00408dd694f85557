// Helper program of the system tests: a real process that the probes can find, start and
// read. The tests copy it under the names of the watched programs.
//   probe_child hold READY STOP              signal READY, wait for STOP
//   probe_child progress LOG TEXT READY STOP  write TEXT to LOG, keep it open until STOP
//   probe_child startup REPORT               write how it was asked to show its window; exit 7
//   probe_child gate                         exit with the start-up gate's answer (StartupGate)
// Every wait is bounded, so a test that fails never leaves the helper behind.
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "startup_gates.h"

namespace {

constexpr DWORD kLongestWaitMs = 60000;

bool Signal(const wchar_t* name) {
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (!event) {
        return false;
    }
    const bool ok = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return ok;
}

void WaitFor(const wchar_t* name) {
    const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event) {
        ::WaitForSingleObject(event, kLongestWaitMs);
        ::CloseHandle(event);
    }
}

int Hold(const wchar_t* ready, const wchar_t* stop) {
    if (!Signal(ready)) {
        return 2;
    }
    WaitFor(stop);
    return 0;
}

int Progress(const wchar_t* log, const wchar_t* text, const wchar_t* ready, const wchar_t* stop) {
    // Like the setup package: the log is open for writing and shared for reading only.
    const HANDLE file = ::CreateFileW(log, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    // The command line cannot carry a line end: "|" stands for CR LF.
    std::string written;
    for (const wchar_t* c = text; *c; ++c) {
        written += *c == L'|' ? std::string("\r\n") : std::string(1, static_cast<char>(*c));
    }
    DWORD done = 0;
    ::WriteFile(file, written.data(), static_cast<DWORD>(written.size()), &done, nullptr);
    ::FlushFileBuffers(file);
    const int result = Hold(ready, stop);
    ::CloseHandle(file);
    return result;
}

int Startup(const wchar_t* report) {
    STARTUPINFOW info{};
    info.cb = sizeof info;
    ::GetStartupInfoW(&info);
    FILE* out = ::_wfopen(report, L"w");
    if (!out) {
        return 4;
    }
    std::fprintf(out, "usesShowWindow=%d show=%u\n", (info.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0,
                 static_cast<unsigned>(info.wShowWindow));
    std::fclose(out);
    return 7;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        return 100;
    }
    const std::wstring mode = argv[1];
    int result = 101;
    if (mode == L"hold" && argc == 4) {
        result = Hold(argv[2], argv[3]);
    } else if (mode == L"progress" && argc == 6) {
        result = Progress(argv[2], argv[3], argv[4], argv[5]);
    } else if (mode == L"startup" && argc == 3) {
        result = Startup(argv[2]);
    } else if (mode == L"gate") {
        const CInstanceMutex instance;
        result = static_cast<int>(CheckStartupGates(instance));
    }
    ::LocalFree(argv);
    return result;
}
