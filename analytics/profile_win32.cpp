/*
 * Reads and writes INI values through the Win32 profile calls and cuts folders out of paths. Text
 * reads retry with a larger buffer until the value fits, and ModuleFolder relies on FolderOf to
 * drop the program's file name.
 */
#include <windows.h>

#include <vector>

#include "profile.h"

std::string ReadProfileText(const char* section, const char* key, const char* fallback, const std::string& file) {
    // GetPrivateProfileStringA returns size - 1 when the value did not fit.
    constexpr DWORD kLimit = 1u << 20;
    // The sizes tried are 260, 1040, 4160 and so on up to 266240, as the next step would pass
    // kLimit. A value that fits none of them yields the fallback.
    for (DWORD size = 260; size <= kLimit; size *= 4) {
        std::vector<char> buffer(size);
        const DWORD got = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file.c_str());
        // A value of exactly 259 characters looks cut in a 260-byte buffer, so it is read again
        // with 1040.
        if (got < size - 1) {
            return std::string(buffer.data(), got);
        }
    }
    return fallback ? fallback : "";
}

int32_t ReadProfileInt(const char* section, const char* key, int32_t fallback, const std::string& file) {
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, file.c_str()));
}

bool WriteProfileText(const char* section, const char* key, const std::string& value, const std::string& file) {
    return WritePrivateProfileStringA(section, key, value.c_str(), file.c_str()) != FALSE;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ModuleFolder() {
    char path[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A return equal to the buffer size means the path was cut, so it is not used.
    if (n == 0 || n >= sizeof path) {
        return ".\\";
    }
    const std::string folder = FolderOf(std::string(path, n));
    return folder.empty() ? ".\\" : folder;
}
