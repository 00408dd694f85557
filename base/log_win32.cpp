// The log's files on Windows. The installer runs elevated and its log folder lies where a
// user may have been first: every folder it creates gets its own access rules (administrators
// and the system write, users read, nothing inherited), a folder that exists already must be a
// folder of its own (no junction or link), gets those rules anew and is held open so that it
// cannot be swapped, and a file is created new with no link followed.
#include <windows.h>
// windows.h first: the others rely on its types.
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "log_platform.h"

namespace base::log_platform {

namespace {

// Protected (nothing inherited from above), for the folder and what is created in it.
constexpr const wchar_t* kFolderRules = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

struct local_free {
    void operator()(void* p) const { LocalFree(p); }
};
using security_descriptor = std::unique_ptr<void, local_free>;

security_descriptor folder_rules() {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderRules, SDDL_REVISION_1, &sd, nullptr)) {
        return nullptr;
    }
    return security_descriptor(sd);
}

class handle {
public:
    explicit handle(HANDLE h) : h_(h) {}
    ~handle() {
        if (valid()) {
            CloseHandle(h_);
        }
    }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

std::wstring common_app_data() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return std::wstring();
    }
    return path;
}

bool starts_with_folder(const std::wstring& path, const std::wstring& root) {
    return !root.empty() && path.size() > root.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(),
                                static_cast<int>(root.size()), TRUE) == CSTR_EQUAL &&
           (path[root.size()] == L'\\' || root.back() == L'\\');
}

// An existing folder: a directory itself, not a link to one.
bool plain_folder(const handle& h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The folders of the log's path below the application-data folder, held open without leave to
// delete or rename them: nobody can put a junction or another folder in their place while the
// log is open, so every file name below them means what it meant when they were checked.
std::vector<std::unique_ptr<handle>>& held_folders() {
    static std::vector<std::unique_ptr<handle>> held;
    return held;
}

// One folder of the log's path, opened without following a link. secure: it lies below the
// machine's application-data folder, where users may create folders before the installer
// does; it is then held open and given the log's own access rules. Whoever made it first may
// still add or remove files in it, but never makes the log write through a link: every log
// file is created new and checked (create_new_file).
bool ready_folder(const std::wstring& path, bool secure, const security_descriptor& rules) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, rules.get(), FALSE};
    const bool created = CreateDirectoryW(path.c_str(), &attributes) != 0;
    if (!created && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    const DWORD access = secure ? FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC : FILE_READ_ATTRIBUTES;
    const DWORD share =
        secure ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    auto dir =
        std::make_unique<handle>(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!dir->valid() || !plain_folder(*dir)) {
        return false;
    }
    if (!secure) {
        return true;
    }
    if (!created) {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        if (!GetSecurityDescriptorDacl(rules.get(), &present, &dacl, &defaulted) ||
            SetSecurityInfo(dir->get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) {
            return false;
        }
    }
    held_folders().push_back(std::move(dir));
    return true;
}

}  // namespace

log_stamp now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear,   t.wMonth,  t.wDay,          t.wHour,
            t.wMinute, t.wSecond, t.wMilliseconds, static_cast<unsigned long>(GetCurrentThreadId())};
}

bool prepare_folder(const std::wstring& folder) {
    release_folder();
    const security_descriptor rules = folder_rules();
    if (!rules || folder.empty()) {
        return false;
    }
    const std::wstring root = common_app_data();
    // Each folder from the drive down: the ones above the application-data folder (and it) are
    // the system's and only checked.
    for (size_t at = folder.find(L'\\');; at = folder.find(L'\\', at + 1)) {
        const std::wstring part = at == std::wstring::npos ? folder : folder.substr(0, at);
        const bool drive = part.size() <= 3 && part.find(L':') != std::wstring::npos;
        if (!part.empty() && !drive && !ready_folder(part, starts_with_folder(part, root), rules)) {
            release_folder();
            return false;
        }
        if (at == std::wstring::npos) {
            return true;
        }
    }
}

void release_folder() {
    held_folders().clear();
}

intptr_t create_new_file(const std::wstring& path) {
    // DeleteFile removes a link itself, never the file it names.
    DeleteFileW(path.c_str());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || info.nFileSizeLow != 0 ||
        info.nFileSizeHigh != 0) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

bool write_all(intptr_t file, const char* data, size_t size) {
    HANDLE h = reinterpret_cast<HANDLE>(file);
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        if (!WriteFile(h, data, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

void close_file(intptr_t file) {
    if (file != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file));
    }
}

bool move_replacing(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::wstring& path) {
    DeleteFileW(path.c_str());
}

std::wstring default_folder() {
    const std::wstring root = common_app_data();
    return root.empty() ? std::wstring() : root + L"\\Savrana\\Logs";
}

}  // namespace base::log_platform
