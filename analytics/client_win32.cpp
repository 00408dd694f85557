// The analytics client: properties, records, the commit paths, settings and consent, and
// the asynchronous worker.
#include <windows.h>

#include <cstdio>
#include <ctime>

#include "cache_file.h"
#include "client.h"
#include "device_id_store.h"
#include "http_request.h"
#include "profile.h"

IPelioAnalyze* GetAnalytics() {
    static CPelioAnalyze instance;
    return &instance;
}

CPelioAnalyze::CPelioAnalyze(std::string programFolder, AnalyticsServices services)
    : programFolder_(std::move(programFolder)), services_(std::move(services)) {}

// The worker uses this object: it is asked to stop and given its time to do so, rather than
// left running on freed members.
CPelioAnalyze::~CPelioAnalyze() {
    StopWorker();
}

void CPelioAnalyze::Release() {
    delete this;
}

std::string CPelioAnalyze::ProgramFolder() {
    if (programFolder_.empty()) {
        programFolder_ = ModuleFolder();
    }
    return programFolder_;
}

// ---- initialisation -------------------------------------------------------------------------

bool CPelioAnalyze::Init(const char* cachePath, const char* address, bool useSystemRoot, const char* xid) {
    if (!IsConsentGiven()) {
        return false;
    }
    PrepareDeviceFilePath(useSystemRoot);
    const std::string givenCache = cachePath ? cachePath : "";
    const std::string givenAddress = address ? address : "";
    if (cachePath_.empty() || collectionAddress_.empty()) {
        if (givenCache.empty() && givenAddress.empty()) {
            return false;
        }
        SaveSettings(givenCache, collectionAddress_.empty() ? givenAddress : collectionAddress_);
    }
    std::string deviceId;
    if (useSystemRoot) {
        if (!GetCookiesMgr()->ReadDeviceId(deviceFilePath_, deviceId, false)) {
            return false;
        }
    } else {
        SyncDeviceId(xid);
        if (!GetCookiesMgr()->ReadDeviceId(deviceFilePath_, deviceId, false)) {
            GetCookiesMgr()->ReadDeviceId(deviceFilePath_, deviceId, true);
        }
        if (deviceId.empty()) {
            return false;
        }
        deviceId_ = deviceId;
    }
    commonProperties_.emplace("u", PropertyValue::Text(deviceId));
    if (xid && *xid) {
        commonParameters_.emplace("xid", PropertyValue::Text(xid));
    }
    enabled_ = true;
    return true;
}

bool CPelioAnalyze::InitWithDeviceFile(const char* cachePath, const char* deviceFile, const char* address,
                                       const char* xid) {
    PrepareDeviceFilePath(false);
    const std::string givenCache = cachePath ? cachePath : "";
    const std::string givenAddress = address ? address : "";
    if (cachePath_.empty() || collectionAddress_.empty()) {
        if (givenCache.empty() && givenAddress.empty()) {
            return false;
        }
        SaveSettings(givenCache, collectionAddress_.empty() ? givenAddress : collectionAddress_);
    }
    std::string deviceId;
    if (!GetCookiesMgr()->GetOrCreateDeviceId(deviceFile ? deviceFile : "", deviceId)) {
        return false;
    }
    // Given values win in memory; an empty one would leave the client without a cache or
    // an address, so the loaded value stays then.
    if (!givenCache.empty()) {
        cachePath_ = givenCache;
    }
    if (!givenAddress.empty()) {
        collectionAddress_ = givenAddress;
    }
    commonProperties_.emplace("u", PropertyValue::Text(deviceId));
    if (xid && *xid) {
        commonParameters_.emplace("xid", PropertyValue::Text(xid));
    }
    enabled_ = true;
    return true;
}

void CPelioAnalyze::SetSystemRoot(const char* root) {
    systemRoot_ = root ? root : "";
}

// ---- properties and events ------------------------------------------------------------------

void CPelioAnalyze::SetCommon(const char* name, PropertyValue value) {
    // An index outside the table names nothing: the call is ignored.
    if (name) {
        commonProperties_[name] = std::move(value);
    }
}

void CPelioAnalyze::SetEvent(const char* name, PropertyValue value) {
    if (name) {
        eventProperties_[name] = std::move(value);
    }
}

void CPelioAnalyze::SetEventId(int32_t group, int32_t number) {
    eventGroup_ = group;
    eventNumber_ = number;
    StampEventTime();
}

void CPelioAnalyze::StampEventTime() {
    if (eventProperties_.count("t") == 0) {
        eventProperties_["t"] = PropertyValue::Int(static_cast<int32_t>(std::time(nullptr)));
    }
}

void CPelioAnalyze::SetCommonText(int index, const char* text) {
    SetCommonTextByName(PropertyName(index), text);
}
void CPelioAnalyze::SetCommonTextByName(const char* name, const char* text) {
    SetCommon(name, PropertyValue::Text(text ? text : ""));
}
void CPelioAnalyze::SetCommonInt64(int index, int64_t value) {
    SetCommonInt64ByName(PropertyName(index), value);
}
void CPelioAnalyze::SetCommonInt64ByName(const char* name, int64_t value) {
    SetCommon(name, PropertyValue::Int64(value));
}
void CPelioAnalyze::SetCommonInt(int index, int32_t value) {
    SetCommonIntByName(PropertyName(index), value);
}
void CPelioAnalyze::SetCommonIntByName(const char* name, int32_t value) {
    SetCommon(name, PropertyValue::Int(value));
}
void CPelioAnalyze::SetEventText(int index, const char* text) {
    SetEventTextByName(PropertyName(index), text);
}
void CPelioAnalyze::SetEventTextByName(const char* name, const char* text) {
    SetEvent(name, PropertyValue::Text(text ? text : ""));
}
void CPelioAnalyze::SetEventInt64(int index, int64_t value) {
    SetEventInt64ByName(PropertyName(index), value);
}
void CPelioAnalyze::SetEventInt64ByName(const char* name, int64_t value) {
    SetEvent(name, PropertyValue::Int64(value));
}
void CPelioAnalyze::SetEventInt(int index, int32_t value) {
    SetEventIntByName(PropertyName(index), value);
}
void CPelioAnalyze::SetEventIntByName(const char* name, int32_t value) {
    SetEvent(name, PropertyValue::Int(value));
}

void CPelioAnalyze::SetCommonParamText(const char* name, const char* text) {
    if (name) {
        commonParameters_[name] = PropertyValue::Text(text ? text : "");
    }
}
void CPelioAnalyze::SetCommonParamInt64(const char* name, int64_t value) {
    if (name) {
        commonParameters_[name] = PropertyValue::Int64(value);
    }
}
void CPelioAnalyze::SetCommonParamInt(const char* name, int32_t value) {
    if (name) {
        commonParameters_[name] = PropertyValue::Int(value);
    }
}
void CPelioAnalyze::SetEventParamText(const char* name, const char* text) {
    if (name) {
        eventParameters_[name] = PropertyValue::Text(text ? text : "");
    }
}
void CPelioAnalyze::SetEventParamInt64(const char* name, int64_t value) {
    if (name) {
        eventParameters_[name] = PropertyValue::Int64(value);
    }
}
void CPelioAnalyze::SetEventParamInt(const char* name, int32_t value) {
    if (name) {
        eventParameters_[name] = PropertyValue::Int(value);
    }
}

void CPelioAnalyze::SetCacheOnly(bool cacheOnly) {
    cacheOnly_ = cacheOnly;
}
void CPelioAnalyze::SetNetworkAllowed(bool allowed) {
    networkAllowed_ = allowed;
}
void CPelioAnalyze::SetExtraText(const char* text) {
    extraText_ = text ? text : "";
}
int32_t CPelioAnalyze::GetLastErrorCode() {
    return lastErrorCode_;
}
std::string CPelioAnalyze::GetDeviceFilePath() {
    return deviceFilePath_;
}
void CPelioAnalyze::GetDeviceId(std::string& deviceId) {
    deviceId = deviceId_;
}

void CPelioAnalyze::BuildRecord(AnalyticsRecord& record) {
    record.group = eventGroup_;
    record.number = eventNumber_;
    record.properties = MergeProperties(commonProperties_, eventProperties_);
    record.parameters = MergeProperties(commonParameters_, eventParameters_);
    ClearEvent();
}

void CPelioAnalyze::ClearEvent() {
    eventProperties_.clear();
    eventParameters_.clear();
    eventGroup_ = 0;
    eventNumber_ = 0;
}

// ---- commit paths ---------------------------------------------------------------------------

bool CPelioAnalyze::Commit(bool storeOnly, bool /*wait*/) {
    if (!enabled_) {
        return false;
    }
    AnalyticsRecord record;
    BuildRecord(record);
    record.mode = storeOnly ? 0 : 1;
    std::printf("Commit\n");
    if (storeOnly || cacheOnly_ || !networkAllowed_) {
        return StoreRecord(record);
    }
    return SubmitDirect(record);
}

bool CPelioAnalyze::SubmitDirect(const AnalyticsRecord& record) {
    std::printf("Submit\n");
    return PostRecordJson(RecordArrayText(record));
}

bool CPelioAnalyze::PostRecordJson(const std::string& text) {
    SplitCollectionAddress(services_.collection);
    HttpRequest request;
    request.host = collection_.host;
    request.port = collection_.port;
    request.path = collection_.path;
    request.headers = "content-type:application/json";
    request.body = AnsiToUtf8(text);
    request.secure = secureScheme_;
    request.skipResponse = true;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return false;
    }
    return response.status == 200 || response.status == 204;
}

bool CPelioAnalyze::CommitToAgent(bool storeOnly, bool wait) {
    if (!enabled_) {
        return false;
    }
    AnalyticsRecord record;
    BuildRecord(record);
    record.mode = storeOnly ? 0 : 1;
    std::printf("Commit\n");
    if (!storeOnly && !cacheOnly_ && networkAllowed_) {
        return Submit(record, wait);
    }
    return StoreRecord(record);
}

bool CPelioAnalyze::Submit(const AnalyticsRecord& record, bool wait) {
    std::printf("Submit\n");
    Json::Value array(Json::arrayValue);
    array.append(RecordToJson(record));
    return PostCommand(array, wait);
}

bool CPelioAnalyze::StoreRecord(const AnalyticsRecord& record) {
    return GetAnalyticsFile()->AppendRecord(cachePath_, RecordToJson(record));
}

// ---- asynchronous path ----------------------------------------------------------------------

namespace {

DWORD WINAPI WorkerThread(LPVOID client) {
    return static_cast<CPelioAnalyze*>(client)->WorkerLoop() ? 0 : 1;
}

}  // namespace

bool CPelioAnalyze::CommitAsync(int32_t mode) {
    if (!enabled_) {
        return false;
    }
    if (worker_ == 0) {
        HANDLE thread = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
        if (thread == nullptr) {
            return false;
        }
        worker_ = reinterpret_cast<std::intptr_t>(thread);
    }
    AnalyticsRecord record;
    BuildRecord(record);
    record.mode = mode;
    std::lock_guard<std::mutex> hold(queueLock_);
    queue_.push_back(std::move(record));
    return true;
}

bool CPelioAnalyze::WorkerLoop() {
    while (!stopRequested_) {
        AnalyticsRecord record;
        {
            std::unique_lock<std::mutex> hold(queueLock_);
            if (queue_.empty() || commonProperties_.count("u") == 0) {
                hold.unlock();
                Sleep(500);
                continue;
            }
            record = std::move(queue_.front());
            queue_.pop_front();
        }
        if (record.mode == 0 || cacheOnly_ || !networkAllowed_) {
            StoreRecord(record);
        } else if (record.mode == 1) {
            Submit(record, false);
        } else {
            StoreRecord(record);
            StartCacheDelivery();
        }
        Sleep(100);
    }
    return true;
}

void CPelioAnalyze::RequestStop() {
    stopRequested_ = true;
}

bool CPelioAnalyze::StopWorker() {
    if (worker_ != 0) {
        HANDLE thread = reinterpret_cast<HANDLE>(worker_);
        stopRequested_ = true;
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        worker_ = 0;
    }
    return true;
}

// ---- settings and consent -------------------------------------------------------------------

std::string CPelioAnalyze::GetSettingsPath() {
    if (settingsPath_.empty()) {
        settingsPath_ = ProgramFolder() + "PvAnacfg.ini";
    }
    return settingsPath_;
}

bool CPelioAnalyze::LoadSettings() {
    const std::string path = GetSettingsPath();
    if (path.empty()) {
        return false;
    }
    cachePath_ = ReadProfileText("Analyze", "Cache", "", path);
    collectionAddress_ = ReadProfileText("Analyze", "Address", services_.settingsAddress.c_str(), path);
    deviceFilePath_ = ReadProfileText("Analyze", "usercfg", "", path);
    resourceAddress_ = ReadProfileText("Analyze", "ResAddress", services_.settingsAddress.c_str(), path);
    SplitVidAddress(ReadProfileText("Vid", "Address", services_.vid.c_str(), path));
    return !cachePath_.empty() && !collectionAddress_.empty();
}

bool CPelioAnalyze::SaveSettings(const std::string& cachePath, const std::string& address) {
    const std::string path = GetSettingsPath();
    if (!cachePath.empty()) {
        WriteProfileText("Analyze", "Cache", cachePath, path);
        cachePath_ = cachePath;
    }
    if (!address.empty()) {
        WriteProfileText("Analyze", "Address", address, path);
        collectionAddress_ = address;
    }
    return true;
}

bool CPelioAnalyze::IsConsentGiven() {
    const std::string folder = FolderOf(GetSettingsPath());
    const std::string consent = folder.empty() ? ".\\other.ini" : folder + "other.ini";
    return ReadProfileInt("UserExperience", "ExperienceValue", 1, consent) == 1;
}

bool CPelioAnalyze::RefreshConsent() {
    const bool given = IsConsentGiven();
    if (!given) {
        enabled_ = false;
    }
    return given;
}

// ---- service addresses ----------------------------------------------------------------------

void CPelioAnalyze::SplitVidAddress(const std::string& url) {
    SplitServiceUrl(url, vid_);
    secureScheme_ = vid_.secure;
}

void CPelioAnalyze::SplitCollectionAddress(const std::string& url) {
    SplitServiceUrl(url, collection_);
    secureScheme_ = collection_.secure;
}
