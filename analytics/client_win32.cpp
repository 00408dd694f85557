// The analytics client: properties, records, the commit paths, settings and consent, and
// the asynchronous worker.
#include <windows.h>

#include <cstdio>
#include <ctime>

#include "cache_file.h"
#include "client.h"
#include "device_id_store.h"
#include "http_request.h"
#include "log.h"
#include "profile.h"

IPelioAnalyze* GetAnalytics() {
    // The language makes a function's static object once even when several threads arrive
    // together, so the first callers need no lock of their own.
    static CPelioAnalyze instance;
    return &instance;
}

namespace {

// Each setter, commit and settings step holds the client's lock for its own work only.
using Hold = std::lock_guard<std::recursive_mutex>;

// Total time of the direct post of one record: it runs on the window's report thread and
// on the exit path, where the process stays alive (and holds its mutex) until it ends.
constexpr uint32_t kDirectPostDeadlineMs = 8000;

}  // namespace

// Only the given values are kept here; the program folder and the settings path are worked out at
// first use, when an empty programFolder is replaced by the running module's folder.
CPelioAnalyze::CPelioAnalyze(std::string programFolder, AnalyticsServices services, std::string dataFolder)
    : programFolder_(std::move(programFolder)), services_(std::move(services)), dataFolder_(std::move(dataFolder)) {}

// The worker uses this object: it is asked to stop and given its time to do so, rather than
// left running on freed members.
CPelioAnalyze::~CPelioAnalyze() {
    StopWorker();
}

void CPelioAnalyze::Release() {
    delete this;
}

std::string CPelioAnalyze::ProgramFolder() {
    Hold hold(stateLock_);
    if (programFolder_.empty()) {
        programFolder_ = ModuleFolder();
    }
    return programFolder_;
}

// ---- initialisation -------------------------------------------------------------------------

void CPelioAnalyze::WriteOwnSettings(const std::string& cachePath, const std::string& address, bool recordDeviceFile) {
    // The lock is recursive, so this may run inside Init's hold and still call GetSettingsPath,
    // which takes the lock again. The same holds for the other methods here that nest.
    Hold hold(stateLock_);
    const std::string path = GetSettingsPath();
    // The agent's address is the built-in one; a given one serves only a build without it.
    const std::string agentAddress = services_.settingsAddress.empty() ? address : services_.settingsAddress;
    WriteProfileText("Analyze", "Cache", cachePath, path);
    WriteProfileText("Analyze", "Address", agentAddress, path);
    WriteProfileText("Analyze", "ResAddress", agentAddress, path);
    // The entry is written in both cases: when no device file is to be recorded, an empty text
    // replaces whatever path an earlier file held.
    WriteProfileText("Analyze", "usercfg", recordDeviceFile ? OwnDeviceFilePath(false) : std::string(), path);
    WriteProfileText("Vid", "Address", services_.vid, path);
}

// Refuses before touching any file when consent is missing. Then come the settings and the cache
// path under the lock, the device identifier outside it, and last the properties and enabled_
// under the lock again. Each early return leaves enabled_ as it was, so on a new client the
// commits keep refusing until an Init gets to its end.
bool CPelioAnalyze::Init(const char* cachePath, const char* address, bool useSystemRoot, const char* xid) {
    if (!IsConsentGiven()) {
        return false;
    }
    const std::string givenCache = cachePath ? cachePath : "";
    const std::string givenAddress = address ? address : "";
    {
        Hold hold(stateLock_);
        // Only both missing stop it. Without a cache path of its own the client posts directly
        // and stores nothing: it never takes up a cache path from the settings file.
        if (givenCache.empty() && givenAddress.empty()) {
            return false;
        }
        WriteOwnSettings(givenCache, givenAddress, !useSystemRoot);
        PrepareDeviceFilePath(useSystemRoot);
        // Assigned after the settings step so that the given path is the one that stays, even when
        // it is empty.
        cachePath_ = givenCache;
        if (collectionAddress_.empty()) {
            return false;
        }
    }
    // The lock is free from here until the identifier is known, because SyncDeviceId and the reads
    // of the device file may take time and other threads' setters should not wait for them.
    std::string deviceId;
    const std::string deviceFile = GetDeviceFilePath();
    if (useSystemRoot) {
        // With the system root the identifier is only read: there is no synchronising and no
        // second try, and a failed read ends Init.
        if (!GetCookiesMgr()->ReadDeviceId(deviceFile, deviceId, false)) {
            return false;
        }
    } else {
        SyncDeviceId(xid);
        // The second read passes the other flag value and its result is not looked at; what
        // decides is whether either read left an identifier in deviceId.
        if (!GetCookiesMgr()->ReadDeviceId(deviceFile, deviceId, false)) {
            GetCookiesMgr()->ReadDeviceId(deviceFile, deviceId, true);
        }
        if (deviceId.empty()) {
            return false;
        }
    }
    Hold hold(stateLock_);
    if (!useSystemRoot) {
        deviceId_ = deviceId;
    }
    // The device's identifier is in every record the log may show, never in full.
    base::add_log_secret(deviceId);
    // emplace does not replace an existing entry: a "u" or "xid" set before this call keeps its
    // value, unlike with the setters, which overwrite.
    commonProperties_.emplace("u", PropertyValue::Text(deviceId));
    if (xid && *xid) {
        commonParameters_.emplace("xid", PropertyValue::Text(xid));
    }
    enabled_ = true;
    return true;
}

// Differs from Init in that the caller names the device file, the identifier is created when there
// is none, and the lock is held from start to end. Here too both the cache path and the address
// must be missing for the call to be refused at once.
bool CPelioAnalyze::InitWithDeviceFile(const char* cachePath, const char* deviceFile, const char* address,
                                       const char* xid) {
    Hold hold(stateLock_);
    const std::string givenCache = cachePath ? cachePath : "";
    const std::string givenAddress = address ? address : "";
    if (givenCache.empty() && givenAddress.empty()) {
        return false;
    }
    WriteOwnSettings(givenCache, givenAddress, true);
    PrepareDeviceFilePath(false);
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

// A null root is kept as an empty text, so it clears an earlier one.
void CPelioAnalyze::SetSystemRoot(const char* root) {
    Hold hold(stateLock_);
    systemRoot_ = root ? root : "";
}

// ---- properties and events ------------------------------------------------------------------

void CPelioAnalyze::SetCommon(const char* name, PropertyValue value) {
    // An index outside the table names nothing: the call is ignored.
    Hold hold(stateLock_);
    if (name) {
        commonProperties_[name] = std::move(value);
    }
}

// Event properties last for one record: BuildRecord merges them with the common ones and then
// clears them. Setting the same name twice before a commit keeps the later value, and a null name
// is ignored.
void CPelioAnalyze::SetEvent(const char* name, PropertyValue value) {
    Hold hold(stateLock_);
    if (name) {
        eventProperties_[name] = std::move(value);
    }
}

void CPelioAnalyze::SetEventId(int32_t group, int32_t number) {
    Hold hold(stateLock_);
    eventGroup_ = group;
    eventNumber_ = number;
    // The time is taken when the event is named, not when it is sent, so a record that waits in
    // the queue or the cache still tells when the event happened.
    StampEventTime();
}

void CPelioAnalyze::StampEventTime() {
    Hold hold(stateLock_);
    // A "t" already present wins, so a caller may set its own time before SetEventId, and a second
    // SetEventId for the same event keeps the first time. ClearEvent removes "t", which gives the
    // next event a new one.
    if (eventProperties_.count("t") == 0) {
        eventProperties_["t"] = PropertyValue::Int(static_cast<int32_t>(std::time(nullptr)));
    }
}

// The index forms look up the property's name and leave the rest to the by-name forms; those end
// in SetCommon or SetEvent, where the lock is taken and a null name is dropped.
void CPelioAnalyze::SetCommonText(int index, const char* text) {
    SetCommonTextByName(PropertyName(index), text);
}
void CPelioAnalyze::SetCommonTextByName(const char* name, const char* text) {
    // A null text is stored as an empty one, so the property still exists in the record.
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

// Parameters live in maps of their own beside the properties and follow the same rules: common
// ones stay for later records, event ones go with the next record, a null name is ignored and a
// null text becomes empty.
void CPelioAnalyze::SetCommonParamText(const char* name, const char* text) {
    Hold hold(stateLock_);
    if (name) {
        commonParameters_[name] = PropertyValue::Text(text ? text : "");
    }
}
void CPelioAnalyze::SetCommonParamInt64(const char* name, int64_t value) {
    Hold hold(stateLock_);
    if (name) {
        commonParameters_[name] = PropertyValue::Int64(value);
    }
}
void CPelioAnalyze::SetCommonParamInt(const char* name, int32_t value) {
    Hold hold(stateLock_);
    if (name) {
        commonParameters_[name] = PropertyValue::Int(value);
    }
}
void CPelioAnalyze::SetEventParamText(const char* name, const char* text) {
    Hold hold(stateLock_);
    if (name) {
        eventParameters_[name] = PropertyValue::Text(text ? text : "");
    }
}
void CPelioAnalyze::SetEventParamInt64(const char* name, int64_t value) {
    Hold hold(stateLock_);
    if (name) {
        eventParameters_[name] = PropertyValue::Int64(value);
    }
}
void CPelioAnalyze::SetEventParamInt(const char* name, int32_t value) {
    Hold hold(stateLock_);
    if (name) {
        eventParameters_[name] = PropertyValue::Int(value);
    }
}

void CPelioAnalyze::SetCacheOnly(bool cacheOnly) {
    Hold hold(stateLock_);
    cacheOnly_ = cacheOnly;
}
// Read at each commit and for each queued record. While it is false, records go to the cache and
// the agent is not started for delivery.
void CPelioAnalyze::SetNetworkAllowed(bool allowed) {
    Hold hold(stateLock_);
    networkAllowed_ = allowed;
}
void CPelioAnalyze::SetExtraText(const char* text) {
    Hold hold(stateLock_);
    extraText_ = text ? text : "";
}
int32_t CPelioAnalyze::GetLastErrorCode() {
    Hold hold(stateLock_);
    return lastErrorCode_;
}
std::string CPelioAnalyze::GetDeviceFilePath() {
    Hold hold(stateLock_);
    return deviceFilePath_;
}
void CPelioAnalyze::GetDeviceId(std::string& deviceId) {
    Hold hold(stateLock_);
    deviceId = deviceId_;
}

// Building a record uses up the event: its properties, parameters and identifiers are cleared
// under the same hold that copied them, so they cannot appear in a second record. A caller must
// therefore pass the record on, for the client no longer has its contents.
void CPelioAnalyze::BuildRecord(AnalyticsRecord& record) {
    Hold hold(stateLock_);
    record.group = eventGroup_;
    record.number = eventNumber_;
    record.properties = MergeProperties(commonProperties_, eventProperties_);
    record.parameters = MergeProperties(commonParameters_, eventParameters_);
    ClearEvent();
}

void CPelioAnalyze::ClearEvent() {
    Hold hold(stateLock_);
    eventProperties_.clear();
    eventParameters_.clear();
    eventGroup_ = 0;
    eventNumber_ = 0;
}

// ---- commit paths ---------------------------------------------------------------------------

bool CPelioAnalyze::Commit(bool storeOnly, bool /*wait*/) {
    return CommitDirect(nullptr, storeOnly);
}

bool CPelioAnalyze::CommitEvent(int32_t group, int32_t number, bool storeOnly, bool /*wait*/) {
    const std::pair<int32_t, int32_t> event(group, number);
    return CommitDirect(&event, storeOnly);
}

// The event (when given) is set and the record built under the lock, so that no other
// thread's event falls between them; the post or the append runs outside it.
bool CPelioAnalyze::CommitDirect(const std::pair<int32_t, int32_t>* event, bool storeOnly) {
    AnalyticsRecord record;
    bool store = storeOnly;
    {
        Hold hold(stateLock_);
        // Checked before the event is set and the record built, so a refused commit does not clear
        // event properties that are already set.
        if (!enabled_) {
            return false;
        }
        if (event != nullptr) {
            SetEventId(event->first, event->second);
        }
        BuildRecord(record);
        store = storeOnly || cacheOnly_ || !networkAllowed_;
    }
    // The mode follows the caller's argument alone. With storeOnly false and cacheOnly_ true,
    // store is true and the record goes to the cache, yet its mode is 1.
    record.mode = storeOnly ? 0 : 1;
    std::printf("Commit\n");
    if (store) {
        return StoreRecord(record);
    }
    // A failed post is only reported as false; this path does not put the record into the cache.
    return SubmitDirect(record);
}

bool CPelioAnalyze::SubmitDirect(const AnalyticsRecord& record) {
    std::printf("Submit\n");
    return PostRecordJson(RecordArrayText(record));
}

bool CPelioAnalyze::PostRecordJson(const std::string& text) {
    HttpRequest request;
    {
        Hold hold(stateLock_);
        // The split and the copies share one hold because secureScheme_ also takes the scheme of
        // the vid address: a SplitVidAddress falling between them could pair this host with the
        // other address's scheme.
        SplitCollectionAddress(services_.collection);
        request.host = collection_.host;
        request.port = collection_.port;
        request.path = collection_.path;
        request.secure = secureScheme_;
    }
    request.headers = "content-type:application/json";
    // The record's text is in the system code page, while JSON sent over the network is expected
    // in UTF-8.
    request.body = AnsiToUtf8(text);
    request.skipResponse = true;
    request.deadlineMs = kDirectPostDeadlineMs;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return false;
    }
    // Only these two answers count as accepted; a 202 or a redirect that comes back as the status
    // gives false.
    return response.status == 200 || response.status == 204;
}

// Takes the same decision as CommitDirect, but hands the record to the agent's process instead of
// posting it. Here wait matters: it reaches StartAgent, which then waits for the agent to end, up
// to the time PostCommand sets.
bool CPelioAnalyze::CommitToAgent(bool storeOnly, bool wait) {
    AnalyticsRecord record;
    bool hand = false;
    {
        Hold hold(stateLock_);
        if (!enabled_) {
            return false;
        }
        BuildRecord(record);
        hand = !storeOnly && !cacheOnly_ && networkAllowed_;
    }
    record.mode = storeOnly ? 0 : 1;
    std::printf("Commit\n");
    if (hand) {
        return Submit(record, wait);
    }
    return StoreRecord(record);
}

bool CPelioAnalyze::Submit(const AnalyticsRecord& record, bool wait) {
    std::printf("Submit\n");
    // PostCommand expects an array even for one record: when the command line would be too long,
    // it walks the array and appends each element to the cache.
    Json::Value array(Json::arrayValue);
    array.append(RecordToJson(record));
    return PostCommand(array, wait);
}

bool CPelioAnalyze::StoreRecord(const AnalyticsRecord& record) {
    std::string path;
    {
        Hold hold(stateLock_);
        // The path is copied under the lock and the append runs without this method holding it,
        // since the file work may have to wait for other processes.
        path = cachePath_;
    }
    return GetAnalyticsFile()->AppendRecord(path, RecordToJson(record));
}

// ---- asynchronous path ----------------------------------------------------------------------

namespace {

DWORD WINAPI WorkerThread(LPVOID client) {
    return static_cast<CPelioAnalyze*>(client)->WorkerLoop() ? 0 : 1;
}

}  // namespace

// True means the record is queued, not that it was stored or sent. The mode picks the route in
// WorkerLoop: 0 the cache, 1 the agent, any other value the cache followed by a delivery start.
bool CPelioAnalyze::CommitAsync(int32_t mode) {
    Hold hold(stateLock_);
    if (!enabled_) {
        return false;
    }
    if (worker_ == 0) {
        // The worker is started by the first commit that needs it. Its loop begins by taking
        // stateLock_, which is held here, so it cannot look at the queue before this record is in
        // it. If the start fails, the event is not yet built and stays set.
        HANDLE thread = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
        if (thread == nullptr) {
            return false;
        }
        worker_ = reinterpret_cast<std::intptr_t>(thread);
    }
    AnalyticsRecord record;
    BuildRecord(record);
    record.mode = mode;
    // stateLock_ is taken before queueLock_ here and in WorkerLoop. Keep that order everywhere, or
    // two threads could each hold one lock and wait for the other.
    std::lock_guard<std::mutex> queued(queueLock_);
    queue_.push_back(std::move(record));
    return true;
}

bool CPelioAnalyze::WorkerLoop() {
    // The flag is looked at between records only, so a record already taken from the queue is
    // finished before the loop ends.
    while (!stopRequested_) {
        AnalyticsRecord record;
        bool store = false;
        {
            Hold state(stateLock_);
            std::unique_lock<std::mutex> hold(queueLock_);
            // Without the device identifier in "u" a record stays queued, even when it is meant
            // only for the cache.
            if (queue_.empty() || commonProperties_.count("u") == 0) {
                hold.unlock();
                Sleep(500);
                continue;
            }
            record = std::move(queue_.front());
            queue_.pop_front();
            // Settings are read when the record is taken, not when it was queued: a record queued
            // with mode 1 is stored if the network was disallowed meanwhile.
            store = cacheOnly_ || !networkAllowed_;
        }
        if (record.mode == 0 || store) {
            StoreRecord(record);
        } else if (record.mode == 1) {
            Submit(record, false);
        } else {
            // For example, mode 2 with the network allowed: the record is appended first, so that
            // the agent started next finds it in the cache.
            StoreRecord(record);
            StartCacheDelivery();
        }
        Sleep(100);
    }
    return true;
}

// Only raises the flag and returns; StopWorker also waits. The flag is atomic, so the worker sees
// it without a lock.
void CPelioAnalyze::RequestStop() {
    stopRequested_ = true;
}

bool CPelioAnalyze::StopWorker() {
    HANDLE thread = nullptr;
    {
        Hold hold(stateLock_);
        // Taking the handle and zeroing it in one hold means that of two callers only one waits on
        // it and closes it; the other finds null and returns at once.
        thread = reinterpret_cast<HANDLE>(worker_);
        worker_ = 0;
    }
    if (thread != nullptr) {
        stopRequested_ = true;
        // The wait is outside the lock because the worker needs stateLock_ to finish its pass. It
        // is bounded at five seconds, and the result is true whether or not the thread ended by
        // then.
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
    }
    return true;
}

// ---- settings and consent -------------------------------------------------------------------

std::string CPelioAnalyze::GetSettingsPath() {
    Hold hold(stateLock_);
    if (settingsPath_.empty()) {
        settingsPath_ = ProgramFolder() + "PvAnacfg.ini";
    }
    return settingsPath_;
}

// Replaces the members with what the file holds, also when the result is false. Addresses missing
// from the file fall back to the built-in ones, but the cache path and the device file fall back
// to empty, so a file without "Cache" gives false.
bool CPelioAnalyze::LoadSettings() {
    Hold hold(stateLock_);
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
    Hold hold(stateLock_);
    const std::string path = GetSettingsPath();
    // An empty argument leaves both the file's entry and the member alone, so either value can be
    // saved by itself.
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
    // Windows profile calls look for a bare file name in the Windows folder, so the current folder
    // is spelled out.
    const std::string consent = folder.empty() ? ".\\other.ini" : folder + "other.ini";
    // A missing entry reads as 1 and counts as consent; any other number, such as 0 or 2, counts
    // as refusal.
    return ReadProfileInt("UserExperience", "ExperienceValue", 1, consent) == 1;
}

bool CPelioAnalyze::RefreshConsent() {
    const bool given = IsConsentGiven();
    Hold hold(stateLock_);
    // Consent can only switch the client off here. When it is given again, the method returns true
    // but enabled_ stays false until an Init succeeds.
    if (!given) {
        enabled_ = false;
    }
    return given;
}

// ---- service addresses ----------------------------------------------------------------------

void CPelioAnalyze::SplitVidAddress(const std::string& url) {
    Hold hold(stateLock_);
    SplitServiceUrl(url, vid_);
    // secureScheme_ is shared with SplitCollectionAddress, and the later call decides it;
    // vid_.secure and collection_.secure keep each address's own scheme.
    secureScheme_ = vid_.secure;
}

void CPelioAnalyze::SplitCollectionAddress(const std::string& url) {
    Hold hold(stateLock_);
    SplitServiceUrl(url, collection_);
    secureScheme_ = collection_.secure;
}
