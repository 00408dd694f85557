// Real helper processes for the Windows system tests: probe_child started under any name,
// synchronised through named events, always ended and closed by the test.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace system_test {

inline std::filesystem::path OwnFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::filesystem::path(path).parent_path();
}

// The helper program, built next to the test programs.
inline std::filesystem::path ChildProgram() {
    return OwnFolder() / L"system_probe_child.exe";
}

inline std::wstring Quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

class Event {
public:
    Event() {
        static LONG counter = 0;
        name_ = L"Local\\au-system-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::InterlockedIncrement(&counter));
        handle_ = ::CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
    }
    ~Event() {
        if (handle_) {
            ::CloseHandle(handle_);
        }
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    const std::wstring& name() const { return name_; }
    void Set() const { ::SetEvent(handle_); }
    // Waits for the event or for the process to end, whichever comes first.
    bool WaitOrExit(HANDLE process, DWORD ms = 30000) const {
        const HANDLE both[] = {handle_, process};
        return ::WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0;
    }

private:
    std::wstring name_;
    HANDLE handle_ = nullptr;
};

// A started process that is stopped (its stop event set, then killed if need be) and closed
// when the object goes.
class Child {
public:
    Child() = default;
    Child(HANDLE process, const Event* stop) : process_(process), stop_(stop) {}
    ~Child() { End(); }
    Child(Child&& other) noexcept : process_(other.process_), stop_(other.stop_) { other.process_ = nullptr; }
    Child& operator=(Child&& other) noexcept {
        if (this != &other) {
            End();
            process_ = other.process_;
            stop_ = other.stop_;
            other.process_ = nullptr;
        }
        return *this;
    }
    Child(const Child&) = delete;

    HANDLE handle() const { return process_; }
    explicit operator bool() const { return process_ != nullptr; }

    // Exit code once the process has ended within ms, or -1.
    long ExitCode(DWORD ms = 30000) const {
        DWORD code = 0;
        if (::WaitForSingleObject(process_, ms) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process_, &code)) {
            return -1;
        }
        return static_cast<long>(code);
    }
    void End() {
        if (!process_) {
            return;
        }
        if (stop_) {
            stop_->Set();
        }
        if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_, 99);
            ::WaitForSingleObject(process_, 10000);
        }
        ::CloseHandle(process_);
        process_ = nullptr;
    }

private:
    HANDLE process_ = nullptr;
    const Event* stop_ = nullptr;
};

// Starts program with the arguments (each quoted); an empty Child when it cannot be started.
inline Child Start(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                   const Event* stop = nullptr) {
    std::wstring line = Quoted(program.wstring());
    for (const auto& a : arguments) {
        line += L" " + Quoted(a);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return Child();
    }
    ::CloseHandle(info.hThread);
    return Child(info.hProcess, stop);
}

}  // namespace system_test
