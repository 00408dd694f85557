// Programs started by the Windows tests: run to their end within a bound, or started and let
// go (a server that ends by itself).
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// Runs the command line to its end (killed after timeout_ms) and returns its exit code; -1
// when it did not start or did not end in time. hidden: its windows start hidden.
inline long run_program(std::wstring command_line, DWORD timeout_ms = 60000, bool hidden = false) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (hidden) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return -1;
    }
    ::CloseHandle(pi.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(pi.hProcess, &code);
    } else {
        ::TerminateProcess(pi.hProcess, 1);
    }
    ::CloseHandle(pi.hProcess);
    return static_cast<long>(static_cast<int>(code));
}

// The command line in the system's code page.
inline std::wstring from_system_code_page(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

inline long run_program(const std::string& command_line, DWORD timeout_ms = 60000) {
    return run_program(from_system_code_page(command_line), timeout_ms);
}

// Starts the command line and lets it go; false when it did not start.
inline bool start_program(const std::string& command_line) {
    std::wstring line = from_system_code_page(command_line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return false;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

}  // namespace testing_support
