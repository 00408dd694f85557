// The analytics client: named properties and event identifiers become JSON records that are
// posted to the collection endpoint, handed to the analytics agent, or cached for it.
// Texts are byte strings in the system code page. One instance per process (GetAnalytics);
// any thread may call it: a lock guards its state, and no request or agent start is made
// while holding that lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "http_url.h"
#include "record.h"

// The order of the operations is the order of the interface's table; callers in other
// modules depend on it.
class IPelioAnalyze {
public:
    virtual bool Init(const char* cachePath, const char* address, bool useSystemRoot, const char* xid) = 0;
    virtual bool InitWithDeviceFile(const char* cachePath, const char* deviceFile, const char* address,
                                    const char* xid) = 0;
    virtual void SetSystemRoot(const char* root) = 0;
    virtual void SetEventId(int32_t group, int32_t number) = 0;
    virtual void SetCommonText(int index, const char* text) = 0;
    virtual void SetCommonTextByName(const char* name, const char* text) = 0;
    virtual void SetCommonInt64(int index, int64_t value) = 0;
    virtual void SetCommonInt64ByName(const char* name, int64_t value) = 0;
    virtual void SetCommonInt(int index, int32_t value) = 0;
    virtual void SetCommonIntByName(const char* name, int32_t value) = 0;
    virtual void SetEventText(int index, const char* text) = 0;
    virtual void SetEventTextByName(const char* name, const char* text) = 0;
    virtual void SetEventInt64(int index, int64_t value) = 0;
    virtual void SetEventInt64ByName(const char* name, int64_t value) = 0;
    virtual void SetEventInt(int index, int32_t value) = 0;
    virtual void SetEventIntByName(const char* name, int32_t value) = 0;
    virtual void SetCommonParamText(const char* name, const char* text) = 0;
    virtual void SetCommonParamInt64(const char* name, int64_t value) = 0;
    virtual void SetCommonParamInt(const char* name, int32_t value) = 0;
    virtual void SetEventParamText(const char* name, const char* text) = 0;
    virtual void SetEventParamInt64(const char* name, int64_t value) = 0;
    virtual void SetEventParamInt(const char* name, int32_t value) = 0;
    virtual void SetCacheOnly(bool cacheOnly) = 0;
    virtual void SetNetworkAllowed(bool allowed) = 0;
    virtual void SetExtraText(const char* text) = 0;
    virtual bool CommitToAgent(bool storeOnly, bool wait) = 0;
    virtual bool StartCacheDelivery() = 0;
    virtual bool CommitAsync(int32_t mode) = 0;
    virtual bool StopWorker() = 0;
    virtual int32_t GetLastErrorCode() = 0;
    virtual void Release() = 0;
    virtual std::string GetDeviceFilePath() = 0;
    virtual bool RefreshConsent() = 0;
    virtual void SyncDeviceId(const char* xid) = 0;
    virtual void GetDeviceId(std::string& deviceId) = 0;
    virtual bool Commit(bool storeOnly, bool wait) = 0;
    // SetEventId and Commit as one step: no other thread's event falls between them.
    virtual bool CommitEvent(int32_t group, int32_t number, bool storeOnly, bool wait) = 0;

protected:
    ~IPelioAnalyze() = default;  // the shared instance is never deleted through the interface
};

// Addresses of the maker's services. The defaults come from the build's settings profile;
// tests construct a client of their own aimed at a local collector.
struct AnalyticsServices {
    std::string collection;       // direct posts: https://host/api/v2/soft/collect
    std::string settingsAddress;  // "Analyze"/"Address" default, for the agent: ...collect?s=
    std::string vid;              // "Vid"/"Address" default: https://host/api/v2/soft/vid
    std::string tracking;         // https://host/api/tracking/devid
};
AnalyticsServices DefaultAnalyticsServices();

class CPelioAnalyze : public IPelioAnalyze {
public:
    // programFolder: where "PvAnacfg.ini", "other.ini" and "dizirid.exe" are looked for,
    // ending with a backslash; empty means the folder of the running program.
    // dataFolder: the folder that holds the device file's folder "PelioBR", ending with a
    // backslash; empty means the machine's common application-data folder.
    explicit CPelioAnalyze(std::string programFolder = {}, AnalyticsServices services = DefaultAnalyticsServices(),
                           std::string dataFolder = {});
    CPelioAnalyze(const CPelioAnalyze&) = delete;
    CPelioAnalyze& operator=(const CPelioAnalyze&) = delete;

    bool Init(const char* cachePath, const char* address, bool useSystemRoot, const char* xid) override;
    bool InitWithDeviceFile(const char* cachePath, const char* deviceFile, const char* address,
                            const char* xid) override;
    void SetSystemRoot(const char* root) override;
    void SetEventId(int32_t group, int32_t number) override;
    void SetCommonText(int index, const char* text) override;
    void SetCommonTextByName(const char* name, const char* text) override;
    void SetCommonInt64(int index, int64_t value) override;
    void SetCommonInt64ByName(const char* name, int64_t value) override;
    void SetCommonInt(int index, int32_t value) override;
    void SetCommonIntByName(const char* name, int32_t value) override;
    void SetEventText(int index, const char* text) override;
    void SetEventTextByName(const char* name, const char* text) override;
    void SetEventInt64(int index, int64_t value) override;
    void SetEventInt64ByName(const char* name, int64_t value) override;
    void SetEventInt(int index, int32_t value) override;
    void SetEventIntByName(const char* name, int32_t value) override;
    void SetCommonParamText(const char* name, const char* text) override;
    void SetCommonParamInt64(const char* name, int64_t value) override;
    void SetCommonParamInt(const char* name, int32_t value) override;
    void SetEventParamText(const char* name, const char* text) override;
    void SetEventParamInt64(const char* name, int64_t value) override;
    void SetEventParamInt(const char* name, int32_t value) override;
    void SetCacheOnly(bool cacheOnly) override;
    void SetNetworkAllowed(bool allowed) override;
    void SetExtraText(const char* text) override;
    bool CommitToAgent(bool storeOnly, bool wait) override;
    bool StartCacheDelivery() override;
    bool CommitAsync(int32_t mode) override;
    bool StopWorker() override;
    int32_t GetLastErrorCode() override;
    void Release() override;
    std::string GetDeviceFilePath() override;
    bool RefreshConsent() override;
    void SyncDeviceId(const char* xid) override;
    void GetDeviceId(std::string& deviceId) override;
    bool Commit(bool storeOnly, bool wait) override;
    bool CommitEvent(int32_t group, int32_t number, bool storeOnly, bool wait) override;

    virtual ~CPelioAnalyze();
    virtual void BuildRecord(AnalyticsRecord& record);
    virtual bool StoreRecord(const AnalyticsRecord& record);
    virtual bool Submit(const AnalyticsRecord& record, bool wait);
    virtual bool SaveSettings(const std::string& cachePath, const std::string& address);
    virtual void RequestStop();
    virtual bool WorkerLoop();
    virtual bool SyncVid();
    virtual bool AppendJsonText(const Json::Value& value);
    virtual bool AppendText(const std::string& text);
    virtual void ClearEvent();
    virtual bool PrepareDeviceFilePath(bool useSystemRoot);
    virtual bool LoadSettings();
    virtual std::string GetSettingsPath();
    virtual bool PostCommand(const Json::Value& records, bool wait);
    virtual std::string GetAgentPath();
    virtual void EscapeForCommandLine(std::string& text);
    virtual void StampEventTime();
    virtual bool IsConsentGiven();
    virtual bool RequestVid(std::string& vid);
    virtual bool PostVidJson(const std::string& text);
    virtual bool BuildVidJson(const std::string& vid, std::string& text);
    virtual bool UpdateVid();
    virtual bool StartCacheUpdate();

    bool SubmitDirect(const AnalyticsRecord& record);
    bool PostRecordJson(const std::string& text);
    // -1 no HTTP answer, 0 a valid identifier received, 1 answered without one.
    int RequestDeviceId(const char* xid, std::string& deviceId);
    void RotateCache();
    void SplitVidAddress(const std::string& url);
    void SplitCollectionAddress(const std::string& url);

    // Read access for the program's own checks and its tests.
    const PropertyMap& common_properties() const { return commonProperties_; }
    const PropertyMap& common_parameters() const { return commonParameters_; }
    const std::string& cache_path() const { return cachePath_; }
    const std::string& collection_address() const { return collectionAddress_; }
    bool enabled() const { return enabled_; }
    bool first_run() const { return firstRun_; }

private:
    // The settings file beside the program is the installer's channel to the agent and can be
    // written by the user who downloaded the program: one found at start is a leftover or a
    // plant. The client writes its own values into it before it reads any.
    void WriteOwnSettings(const std::string& cachePath, const std::string& address, bool recordDeviceFile);
    std::string OwnDeviceFilePath(bool useSystemRoot);
    void SetCommon(const char* name, PropertyValue value);
    void SetEvent(const char* name, PropertyValue value);
    bool StartAgent(const std::string& arguments, bool wait, uint32_t waitMs);
    // Commit's direct path, with the event (group, number) set first when one is given.
    bool CommitDirect(const std::pair<int32_t, int32_t>* event, bool storeOnly);
    std::string ProgramFolder();

    std::intptr_t worker_ = 0;  // thread handle; 0 while there is no worker
    std::atomic<bool> stopRequested_{false};
    bool networkAllowed_ = true;
    bool cacheOnly_ = false;
    bool enabled_ = false;
    bool secureScheme_ = false;
    bool firstRun_ = true;
    std::string cachePath_;
    std::string deviceFilePath_;
    std::string collectionAddress_;
    std::string resourceAddress_;
    ServiceUrl vid_;
    std::string deviceId_;
    ServiceUrl collection_;
    int32_t eventGroup_ = 0;
    int32_t eventNumber_ = 0;
    PropertyMap commonProperties_;
    PropertyMap eventProperties_;
    PropertyMap commonParameters_;
    PropertyMap eventParameters_;
    std::string extraText_;
    int32_t lastErrorCode_ = 0;
    std::deque<AnalyticsRecord> queue_;
    std::mutex queueLock_;
    std::string systemRoot_;

    std::string programFolder_;
    AnalyticsServices services_;
    std::string dataFolder_;
    std::recursive_mutex stateLock_;  // every member above this line but the queue's
    std::string settingsPath_;
    std::string agentPath_;
};

// The process's one client, created on first use and living until program exit.
IPelioAnalyze* GetAnalytics();
