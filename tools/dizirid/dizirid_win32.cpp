// The analytics agent: delivers the records the installer hands over on its command line,
// the records waiting in the cache file, and the set-aside cache after the device identifier
// changed. It learns the cache path, the collection address and the device file from
// "PvAnacfg.ini" next to itself, and writes the cache only under the cache lock.
//
//   dizirid.exe -submit "<json array>"   post the array; cache its records when that fails
//   dizirid.exe -submit_cache            post the cache in batches; keep what did not go
//   dizirid.exe -update_cache            post the "-bak" file with the current device id;
//                                        move what did not go back into the cache
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

#include "cache_file.h"
#include "cache_lock.h"
#include "client.h"
#include "http_request.h"
#include "http_url.h"
#include "profile.h"
#include "record.h"

namespace {

// Records per request when delivering the cache.
constexpr int kBatchSize = 50;

struct AgentSettings {
    std::string cachePath;
    std::string address;
    std::string deviceFile;
};

AgentSettings LoadAgentSettings() {
    const std::string file = ModuleFolder() + "PvAnacfg.ini";
    AgentSettings s;
    s.cachePath = ReadProfileText("Analyze", "Cache", "", file);
    s.address = ReadProfileText("Analyze", "Address", DefaultAnalyticsServices().settingsAddress.c_str(), file);
    s.deviceFile = ReadProfileText("Analyze", "usercfg", "", file);
    return s;
}

// The argument as the installer wrote it: back from UTF-16 to the system code page.
std::string ToAnsi(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

bool Post(const std::string& address, const std::string& text) {
    ServiceUrl url;
    SplitServiceUrl(address, url);
    if (url.host.empty()) {
        return false;
    }
    HttpRequest request;
    request.host = url.host;
    request.port = url.port;
    request.path = url.path;
    request.secure = url.secure;
    request.headers = "content-type:application/json";
    request.body = AnsiToUtf8(text);
    request.skipResponse = true;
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

// Empties a cache whose every frame was delivered (Finish leaves such a file untouched).
void Truncate(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fclose(f);
    }
}

// The lock is held from reading the cache to rewriting it, so that no record appended
// meanwhile is lost by the rewrite; the requests' time-outs bound the wait of writers.
int SubmitCache(const AgentSettings& s) {
    if (s.cachePath.empty()) {
        return 2;
    }
    CacheLock lock;
    lock.Lock();
    CAnalyticsFile* file = GetAnalyticsFile();
    if (!file->Load(s.cachePath)) {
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
    if (file->Finish(s.cachePath)) {
        Truncate(s.cachePath);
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
    CacheLock lock;
    lock.Lock();
    CAnalyticsFile* file = GetAnalyticsFile();
    if (!file->Load(backup)) {
        return 0;
    }
    bool failed = false;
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
                file->Finish(backup);
                return 3;
            }
        }
    }
    DeleteFileA(backup.c_str());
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
        result = SubmitArray(s, ToAnsi(argv[2]));
    } else if (command == L"-submit_cache") {
        result = SubmitCache(s);
    } else if (command == L"-update_cache") {
        result = UpdateCache(s);
    }
    LocalFree(argv);
    return result;
}
