// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include "device_id.h"
#include "device_id_store.h"
#include "profile.h"

IPelioCookiesMgr* GetCookiesMgr() {
    // Built on the first call; the language makes that initialization safe across threads.
    static CPelioCookiesMgr instance;
    return &instance;
}

bool CPelioCookiesMgr::GetOrCreateDeviceId(const std::string& deviceFile, std::string& deviceId) {
    return ReadDeviceId(deviceFile, deviceId, true);
}

// A stored identifier wins and is returned as it stands, without a format check. Only an empty or
// missing value leads to a new GUID, and then only with create set.
bool CPelioCookiesMgr::ReadDeviceId(const std::string& deviceFile, std::string& deviceId, bool create) {
    std::string stored = ReadProfileText("User", "DevID", "", deviceFile);
    if (!stored.empty()) {
        deviceId = stored;
        return true;
    }
    if (!create) {
        return false;
    }
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) {
        return false;
    }
    const std::string created = FormatLocalDeviceId(guid.Data1, guid.Data2, guid.Data3, guid.Data4);
    WriteDeviceId(deviceFile, created);
    deviceId = created;
    return true;
}

bool CPelioCookiesMgr::WriteDeviceId(const std::string& deviceFile, const std::string& deviceId) {
    const std::string folder = FolderOf(deviceFile);
    if (!folder.empty()) {
        // The last character of the folder text is dropped before the lookup. CreateDirectoryA
        // makes just the final level, so the parent folder must already exist.
        const std::string bare = folder.substr(0, folder.size() - 1);
        if (GetFileAttributesA(bare.c_str()) == INVALID_FILE_ATTRIBUTES) {
            CreateDirectoryA(bare.c_str(), nullptr);
        }
    }
    WriteProfileText("User", "DevID", deviceId, deviceFile);
    return true;
}
