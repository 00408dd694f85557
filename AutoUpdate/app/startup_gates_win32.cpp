// Windows side of the start-up gates: the named mutex and the shared application-data folder.
#include <windows.h>
// windows.h first: shlobj.h relies on its types.
#include <shlobj.h>

#include <cstdio>

#include "admin_folder.h"
#include "file_links.h"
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
    // Any user may make "VIVAVEV" before the first run, as a link or a folder of theirs: the
    // cache lives only in the administrators' own folder, else analytics is off for the run.
    wchar_t wide[MAX_PATH + 16] = {};
    if (!::MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide, MAX_PATH + 16) ||
        !util::ensure_admin_folder(wide)) {
        std::printf("GetDWAnalyticsPath(): %s is not the administrators' own folder\n", folder.c_str());
        return {};
    }
    const std::string cache = folder + "\\SV_0F.dat";
    if (!::MultiByteToWideChar(CP_ACP, 0, cache.c_str(), -1, wide, MAX_PATH + 16) ||
        !util::absent_or_plain_file(wide)) {
        return {};
    }
    return cache;
}

}  // namespace

std::string GetDWAnalyticsPath() {
    static const std::string path = MakeAnalyticsPath();
    return path;
}
