// Windows side of the system probes: ntdll's version functions, the registry, the process
// snapshot, hidden process start and the profile-string writer.
#include <windows.h>
// windows.h first: tlhelp32.h relies on its types.
#include <tlhelp32.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "scoped_handle.h"
#include "system_probes.h"

namespace {

// Optional system functions are looked up at run time; void (*)() converts to any function
// pointer type without a cast warning.
template <class Function>
Function LookUp(const wchar_t* module, const char* name) {
    const HMODULE handle = ::GetModuleHandleW(module);
    if (!handle) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(handle, name)));
}

struct reg_key_traits {
    using value_type = HKEY;
    static HKEY none() { return nullptr; }
    static bool is_valid(HKEY key) { return key != nullptr; }
    static void close(HKEY key) { ::RegCloseKey(key); }
};

// A key of HKEY_LOCAL_MACHINE and its string values.
class RegKey {
public:
    bool OpenW(const wchar_t* path, REGSAM access) {
        return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, key_.receive()) == ERROR_SUCCESS;
    }
    bool OpenA(const char* path, REGSAM access) {
        return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, key_.receive()) == ERROR_SUCCESS;
    }
    // A string value read into a buffer of the given byte size; the registry does not promise a
    // terminator, so the text ends at the first NUL or at the bytes returned.
    bool ReadW(const wchar_t* name, DWORD bytes, std::wstring& out, DWORD* type = nullptr) const {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = bytes;
        if (::RegQueryValueExW(key_.get(), name, nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS) {
            return false;
        }
        out.assign(buffer.data(), wcsnlen(buffer.data(), size / sizeof(wchar_t)));
        return true;
    }
    bool ReadA(const char* name, DWORD bytes, std::string& out, DWORD* type = nullptr) const {
        std::vector<char> buffer(bytes + 1, '\0');
        DWORD size = bytes;
        if (::RegQueryValueExA(key_.get(), name, nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS) {
            return false;
        }
        out.assign(buffer.data(), strnlen(buffer.data(), size));
        return true;
    }

private:
    util::scoped_generic<reg_key_traits> key_;
};

constexpr const wchar_t* kUninstallKeyW =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelio Diskwright_is1";
constexpr const char* kUninstallKeyA =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelio Diskwright_is1";
constexpr DWORD kUninstallStringBytes = 512;

// Both folder lookups run on the user-interface thread in this program; the lock keeps them
// sound for any other caller.
std::mutex folder_lock;

}  // namespace

bool IsBeforeWindows7Sp1() {
    using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    const auto get_version = LookUp<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    if (!get_version) {
        return false;
    }
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version(&info) != 0) {
        return false;
    }
    return probe_rules::VersionBeforeWindows7Sp1(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

bool IsWindows11() {
    DWORD major = 0, minor = 0, build = 0;
    using NumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    if (const auto numbers = LookUp<NumbersFn>(L"ntdll.dll", "RtlGetNtVersionNumbers")) {
        numbers(&major, &minor, &build);
    } else {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (::GetVersionExW(&info)) {
            major = info.dwMajorVersion;
            minor = info.dwMinorVersion;
            build = info.dwBuildNumber;
        }
    }
    // The kernel reports Windows 11 as 10.0 like Windows 10; only the registry build tells them
    // apart.
    build = ReadBuildNumber();
    return probe_rules::VersionIsWindows11(major, build);
}

uint32_t ReadBuildNumber() {
    RegKey key;
    if (!key.OpenW(L"Software\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ)) {
        return 0;
    }
    std::wstring product;
    if (!key.ReadW(L"ProductName", 128, product)) {
        product.clear();
    }
    std::wstring build;
    if (!key.ReadW(L"CurrentBuildNumber", 64, build) && !key.ReadW(L"CurrentBuildNumber", 64, build)) {
        return probe_rules::BuildNumberFromRegistry(product, L"");
    }
    return probe_rules::BuildNumberFromRegistry(product, build);
}

std::string ReadProductName() {
    RegKey key;
    if (!key.OpenA("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ | KEY_WOW64_64KEY)) {
        return "Cannot open registry key";
    }
    std::string name;
    DWORD type = 0;
    if (!key.ReadA("ProductName", 256, name, &type) || type != REG_SZ) {
        return "Unknown Windows Version";
    }
    return name;
}

int FindRunningProduct() {
    const util::scoped_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return 0;
    }
    int found = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (const int position = probe_rules::WatchedProgramPosition(entry.szExeFile)) {
            found = position;
        }
    }
    return found;
}

bool LaunchHidden(wchar_t* commandLine, void** process) {
    if (!commandLine || !process) {
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    *process = info.hProcess;
    return true;
}

std::wstring GetDiskwrightFolder(bool refresh) {
    static std::wstring remembered;
    const std::lock_guard<std::mutex> guard(folder_lock);
    if (remembered.empty() || refresh) {
        RegKey key;
        std::wstring command;
        if (key.OpenW(kUninstallKeyW, KEY_QUERY_VALUE) &&
            key.ReadW(L"UninstallString", kUninstallStringBytes, command)) {
            remembered = probe_rules::FolderOfUninstallCommand(command);
        }
    }
    return remembered;
}

std::string GetDiskwrightFolderA() {
    static std::string remembered;
    const std::lock_guard<std::mutex> guard(folder_lock);
    if (remembered.empty()) {
        RegKey key;
        std::string command;
        if (key.OpenA(kUninstallKeyA, KEY_QUERY_VALUE) &&
            key.ReadA("UninstallString", kUninstallStringBytes, command)) {
            remembered = probe_rules::FolderOfUninstallCommandA(command);
        }
    }
    return remembered;
}

void SetExperienceValue(bool agreed) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", agreed ? 1 : 0);
    // Without the product the name is "\\other.ini", which the profile functions resolve
    // against the root of the current drive.
    const std::string path = GetDiskwrightFolderA() + "\\other.ini";
    ::WritePrivateProfileStringA("UserExperience", "ExperienceValue", value, path.c_str());
}
