// The held package on Windows: a read handle shared only with readers, the suspended start
// and its image check.
#include <windows.h>

#include <cstring>
#include <vector>

#include "file_links.h"
#include "held_package.h"
#include "install_workflow.h"
#include "scoped_handle.h"

namespace {

class setup_process final : public ISetupProcess {
public:
    explicit setup_process(HANDLE process) : process_(process) {}

    bool WaitForExit(uint32_t ms) override { return ::WaitForSingleObject(process_.get(), ms) != WAIT_TIMEOUT; }

private:
    util::scoped_handle process_;
};

// The system folder: a current folder no user can write, unlike the Downloads folder the
// installer was started from (a program looks there for files it opens by bare name).
std::wstring system_folder() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

bool withheld(const wchar_t* entry) {
    for (const char* name : kWithheldEnvironment) {
        const size_t n = std::strlen(name);
        size_t i = 0;
        for (; i < n && entry[i] != L'\0'; ++i) {
            if (::towupper(entry[i]) != static_cast<wchar_t>(name[i])) {
                break;
            }
        }
        if (i == n && entry[n] == L'=') {
            return true;
        }
    }
    return false;
}

// This process's environment block without the withheld variables.
std::vector<wchar_t> setup_environment() {
    std::vector<wchar_t> block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (strings) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            if (!withheld(entry)) {
                block.insert(block.end(), entry, entry + std::wcslen(entry) + 1);
            }
        }
        ::FreeEnvironmentStringsW(strings);
    }
    block.push_back(L'\0');
    if (block.size() == 1) {
        block.push_back(L'\0');
    }
    return block;
}

// True when the process's image is the file of the given identity.
bool image_is(HANDLE process, const util::file_identity& expected) {
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process, 0, &image[0], &length)) {
        return false;
    }
    image.resize(length);
    const util::scoped_handle file(::CreateFileW(image.c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    util::file_identity found;
    return file.valid() && util::identity_of(file.get(), found) && found == expected;
}

}  // namespace

// Read access shared only with readers: writers, renames and deletions are refused until the
// handle is closed. The loader's own read of the program is still allowed.
std::shared_ptr<void> HoldPackage(const std::wstring& path) {
    if (util::path_has_reparse_point(path)) {
        return nullptr;
    }
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    std::shared_ptr<void> hold(h, [](void* handle) { ::CloseHandle(static_cast<HANDLE>(handle)); });
    // A symbolic link to a file shows no reparse attribute under Wine; its final path does.
    if (!util::opened_by_own_path(h, path)) {
        return nullptr;
    }
    return hold;
}

bool ReadHeldPackage(void* hold, uint64_t offset, void* buffer, size_t size, size_t& got) {
    got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD piece = static_cast<DWORD>(size > 0x40000000u ? 0x40000000u : size);
    if (!::ReadFile(static_cast<HANDLE>(hold), buffer, piece, &read, &at)) {
        return ::GetLastError() == ERROR_HANDLE_EOF;
    }
    got = read;
    return true;
}

std::unique_ptr<ISetupProcess> StartVerifiedSetup(std::wstring commandLine, void* hold) {
    util::file_identity held;
    if (!hold || !util::identity_of(hold, held)) {
        return nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    std::vector<wchar_t> environment = setup_environment();
    const std::wstring folder = system_folder();
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return nullptr;
    }
    util::scoped_handle process(info.hProcess);
    const util::scoped_handle thread(info.hThread);
    if (!image_is(process.get(), held)) {
        // Not the verified file: it never ran. Ended like a digest that does not match.
        ::TerminateProcess(process.get(), ERROR_ACCESS_DENIED);
        ::WaitForSingleObject(process.get(), 5000);
        return nullptr;
    }
    ::ResumeThread(thread.get());
    return std::make_unique<setup_process>(process.release());
}
