// The analytics agent: delivers the records the installer hands over on its command line,
// the records waiting in the cache file, and the set-aside cache after the device identifier
// changed. It learns the cache path, the collection address and the device file from
// "PvAnacfg.ini" next to itself, and sends only to the maker's analytics host over its
// scheme (a build setting): any other address there is refused for the built-in one.
// It touches the cache only under the cache lock and never posts while holding it: it takes
// what to send under the lock, posts without it, and removes what was delivered under the
// lock again, keeping whatever was appended meanwhile. A frame that is not a record is
// skipped and counted.
//
//   dizirid.exe -submit "<json array>"   post the array; cache its records when that fails
//   dizirid.exe -submit_cache            post the cache in batches; keep what did not go
//   dizirid.exe -update_cache            post the "-bak" file with the current device id;
//                                        move what did not go back into the cache
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

#include "au_settings.h"
#include "cache_file.h"
#include "cache_lock.h"
#include "client.h"
#include "http_request.h"
#include "http_url.h"
#include "profile.h"
#include "record.h"
#include "text_conversion.h"

#ifndef AU_AGENT_COLLECTOR_BASE
#define AU_AGENT_COLLECTOR_BASE settings::analytics_base
#endif

namespace {

// The folder, under the common application-data folder, where the installer keeps its cache.
constexpr char kInstallerCacheFolder[] = "VIVAVEV";
// Records per request when delivering the cache.
constexpr int kBatchSize = 50;
// A post has this long in all. Nobody waits for the agent, and the lock is not held while it
// posts, so the deadline only has to end a collector that never finishes.
constexpr uint32_t kPostDeadlineMs = 30000;
// The agent's own waits for the cache lock: longer than a writer's, since nothing waits for it.
constexpr uint32_t kAgentLockWaitMs = 15000;
// One delivery of the cache at a time: a second agent waits for the first to finish.
constexpr char kDeliveryMutexName[] = "GLOBAL/{C5FD4B75-0292-4B34-9408-0B6CFB5FAE48}-delivery";
constexpr DWORD kDeliveryWaitMs = 120000;

struct AgentSettings {
    std::string cachePath;
    std::string address;
    std::string deviceFile;
};

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The machine's common application-data folder with its final backslash; empty if unknown.
std::string CommonDataFolder() {
    char common[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) {
        return {};
    }
    return std::string(common) + "\\";
}

// True when path names a file directly in folder (which ends with a backslash), or anywhere
// below it with below set. Paths that could step out of the folder are never inside it.
bool InFolder(const std::string& path, const std::string& folder, bool below) {
    if (folder.empty() || path.size() <= folder.size() || path.find('/') != std::string::npos ||
        path.find("..") != std::string::npos || path.find(':', 2) != std::string::npos ||
        Lower(path.substr(0, folder.size())) != Lower(folder)) {
        return false;
    }
    return below || path.find('\\', folder.size()) == std::string::npos;
}

// The agent runs with the installer's rights (an administrator's), and the settings file
// lies in a folder its user can write. It rewrites and deletes only a cache in its own folder
// or in the installer's cache folder, and reads a device file only from its own folder or
// the client's device-file folder.
AgentSettings LoadAgentSettings() {
    const std::string own = ModuleFolder();
    const std::string common = CommonDataFolder();
    const std::string file = own + "PvAnacfg.ini";
    AgentSettings s;
    s.cachePath = ReadProfileText("Analyze", "Cache", "", file);
    if (!s.cachePath.empty() && !InFolder(s.cachePath, own, false) &&
        !InFolder(s.cachePath, common.empty() ? std::string() : common + kInstallerCacheFolder + "\\", false)) {
        std::printf("cache path refused: %s\n", s.cachePath.c_str());
        s.cachePath.clear();
    }
    const std::string builtIn = DefaultAnalyticsServices().settingsAddress;
    s.address = ReadProfileText("Analyze", "Address", builtIn.c_str(), file);
    if (!IsAcceptedServiceAddress(s.address, AU_AGENT_COLLECTOR_BASE)) {
        std::printf("address refused: %s\n", s.address.c_str());
        s.address = builtIn;
    }
    s.deviceFile = ReadProfileText("Analyze", "usercfg", "", file);
    if (!s.deviceFile.empty() && !InFolder(s.deviceFile, own, true) &&
        !InFolder(s.deviceFile, common.empty() ? std::string() : common + "PelioBR\\", false)) {
        std::printf("device file refused: %s\n", s.deviceFile.c_str());
        s.deviceFile.clear();
    }
    return s;
}

bool Post(const std::string& address, const std::string& text) {
    ServiceUrl url;
    SplitServiceUrl(address, url);
    if (url.host.empty()) {
        return false;
    }
    HttpRequest request = RequestTo(url);
    request.headers = "content-type:application/json";
    request.body = AnsiToUtf8(text);
    request.skipResponse = true;
    request.deadlineMs = kPostDeadlineMs;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return false;
    }
    std::printf("post %u\n", response.status);
    return response.status == 200 || response.status == 204;
}

bool StoreAll(const std::string& cachePath, const Json::Value& records) {
    bool stored = !cachePath.empty();
    for (const Json::Value& record : records) {
        stored = GetAnalyticsFile()->AppendRecord(cachePath, record) && stored;
    }
    return stored;
}

int SubmitArray(const AgentSettings& s, const std::string& text) {
    const Json::Value records = ParseJsonText(text);
    if (!records.isArray() || records.empty()) {
        std::printf("not a JSON array\n");
        return 2;
    }
    // The text is posted as it arrived; it is the installer's own compact writing.
    if (Post(s.address, text)) {
        return 0;
    }
    return StoreAll(s.cachePath, records) ? 1 : 3;
}

// Holds the delivery mutex for the agent's lifetime.
class DeliveryTurn {
public:
    DeliveryTurn() {
        mutex_ = CreateMutexA(nullptr, FALSE, kDeliveryMutexName);
        if (mutex_) {
            const DWORD waited = WaitForSingleObject(mutex_, kDeliveryWaitMs);
            owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~DeliveryTurn() {
        if (owned_) {
            ReleaseMutex(mutex_);
        }
        if (mutex_) {
            CloseHandle(mutex_);
        }
    }
    DeliveryTurn(const DeliveryTurn&) = delete;
    DeliveryTurn& operator=(const DeliveryTurn&) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

// Reads the file under the lock; false when it cannot be read now.
bool LoadUnderLock(CAnalyticsFile* file, const std::string& path, bool& exists) {
    CacheLock lock;
    if (!lock.Lock(kAgentLockWaitMs)) {
        std::printf("cache lock busy\n");
        return false;
    }
    // Frames that a writer without the lock left beside the cache join it first.
    file->MergePending(path);
    exists = file->Load(path);
    return true;
}

// Removes what was taken from the file under the lock; an emptied set-aside file goes.
bool CommitUnderLock(CAnalyticsFile* file, const std::string& path, bool removeWhenEmpty) {
    CacheLock lock;
    if (!lock.Lock(kAgentLockWaitMs)) {
        std::printf("cache lock busy; delivered records stay in the file\n");
        return false;
    }
    if (!file->CommitTaken(path)) {
        return false;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (removeWhenEmpty && GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
        data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) {
        DeleteFileA(path.c_str());
    }
    return true;
}

int SubmitCache(const AgentSettings& s) {
    if (s.cachePath.empty()) {
        return 2;
    }
    DeliveryTurn turn;
    CAnalyticsFile* file = GetAnalyticsFile();
    bool exists = false;
    if (!LoadUnderLock(file, s.cachePath, exists)) {
        return 1;
    }
    if (!exists) {
        return 0;  // nothing cached
    }
    bool failed = false;
    for (;;) {
        Json::Value batch;
        int count = kBatchSize;
        if (!file->TakeBatch(batch, count)) {
            break;
        }
        if (batch.empty()) {
            continue;  // frames that hold no record
        }
        if (!Post(s.address, CompactJson(batch))) {
            file->PutBack(count);
            failed = true;
            break;
        }
    }
    std::printf("skipped %u unreadable frames\n", static_cast<unsigned>(file->unreadable_count()));
    if (!CommitUnderLock(file, s.cachePath, false)) {
        return 3;
    }
    return failed ? 1 : 0;
}

int UpdateCache(const AgentSettings& s) {
    if (s.cachePath.empty() || s.deviceFile.empty()) {
        return 2;
    }
    const std::string deviceId = ReadProfileText("User", "DevID", "", s.deviceFile);
    if (deviceId.empty()) {
        return 2;
    }
    const std::string backup = s.cachePath + "-bak";
    DeliveryTurn turn;
    CAnalyticsFile* file = GetAnalyticsFile();
    bool exists = false;
    if (!LoadUnderLock(file, backup, exists)) {
        return 1;
    }
    if (!exists) {
        return 0;
    }
    bool failed = false;
    bool stuck = false;
    for (;;) {
        Json::Value batch;
        int count = kBatchSize;
        if (!file->TakeBatchWithDeviceId(batch, count, deviceId)) {
            break;
        }
        if (batch.empty()) {
            continue;
        }
        // What cannot be delivered now joins the cache, already carrying the new identifier;
        // a later rotation would otherwise replace the set-aside file with it inside.
        if (failed || !Post(s.address, CompactJson(batch))) {
            failed = true;
            if (!StoreAll(s.cachePath, batch)) {
                file->PutBack(count);
                stuck = true;
                break;
            }
        }
    }
    std::printf("skipped %u unreadable frames\n", static_cast<unsigned>(file->unreadable_count()));
    if (!CommitUnderLock(file, backup, true) || stuck) {
        return 3;
    }
    return failed ? 1 : 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        return 2;
    }
    const AgentSettings s = LoadAgentSettings();
    const std::wstring command = argv[1];
    int result = 2;
    if (command == L"-submit" && argc >= 3) {
        // The argument as the installer wrote it: back from UTF-16 to the system code page.
        result = SubmitArray(s, util::wide_to_codepage(argv[2]));
    } else if (command == L"-submit_cache") {
        result = SubmitCache(s);
    } else if (command == L"-update_cache") {
        result = UpdateCache(s);
    }
    LocalFree(argv);
    return result;
}
