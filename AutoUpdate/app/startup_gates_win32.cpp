// Windows side of the start-up gates: the named mutex and the shared application-data folder.
#include <windows.h>
// windows.h first: shlobj.h relies on its types.
#include <shlobj.h>

#include <cstdio>

#include "startup_gates.h"
#include "system_probes.h"

CInstanceMutex::CInstanceMutex(const wchar_t* name) {
    handle_.reset(::CreateMutexW(nullptr, FALSE, name));
    const DWORD error = ::GetLastError();
    // A copy started by another user holds a mutex we may not open: it is running all the same.
    alreadyExisted_ = error == ERROR_ALREADY_EXISTS || (!handle_ && error == ERROR_ACCESS_DENIED);
}

StartupGate CheckStartupGates(const CInstanceMutex& instance) {
    return EvaluateStartupGates(instance.AlreadyExisted(), IsBeforeWindows7Sp1());
}

namespace {

std::string MakeAnalyticsPath() {
    char common[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) {
        common[0] = '\0';
    }
    std::string folder = std::string(common) + "\\VIVAVEV";
    if (::GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        !::CreateDirectoryA(folder.c_str(), nullptr)) {
        std::printf("Failed to CreateDirectory by GetDWAnalyticsPath(), %d", static_cast<int>(::GetLastError()));
    }
    return folder + "\\SV_0F.dat";
}

}  // namespace

std::string GetDWAnalyticsPath() {
    static const std::string path = MakeAnalyticsPath();
    return path;
}
