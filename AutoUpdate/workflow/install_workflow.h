// The install workflow: configuration fetch, package download, digest check, hand-off to the
// setup package and its progress, on one worker thread. It reaches the window only through
// IInstallHost, whose status setters and NotifyStatus the window implements (NotifyStatus is
// synchronous: a box the window shows holds the workflow until the user answers).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "downloader.h"
#include "system_probes.h"

class IIniParser;

// File names and addresses the workflow relies on by name.
namespace install_files {
constexpr const wchar_t* kConfigName = L"SV_CN_install.cnf";
// The package's and its progress log's names are the probes' (system_probes.h).
constexpr const wchar_t* kPackageName = probe_rules::kPackageName;
constexpr const wchar_t* kProgressLog = probe_rules::kProgressLogName;
constexpr const char* kConfigPath = "/sv/ol/etc/PVOL_DRWinSetup.cnf";
constexpr const char* kManualDownloadPath = "/sv/ot/VIZizodOd.exe";
constexpr const char* kRefererQuery = "?ref=inner-software";
#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';
#else
constexpr wchar_t kSeparator = L'/';  // the native build runs the same workflow on POSIX paths
#endif
}  // namespace install_files

struct InstallSettings {
    int32_t errorCode = 0;
    std::wstring configUrl;
    std::wstring packagePath;
    std::wstring installDir;
};

enum InstallState : int32_t { Idle = 0, Downloading = 1, Installing = 2, Ended = 3 };

// What the workflow needs of the main window. Every call comes from the workflow thread; the
// window carries out whatever touches windows on its own thread.
class IInstallHost {
public:
    virtual InstallSettings* Settings() = 0;

    // The shared status record and download figures (atomic on the window's side).
    virtual void SetState(InstallState state) = 0;
    virtual void SetErrorFlag(bool set) = 0;
    virtual bool CancelRequested() const = 0;
    virtual void RequestCancel() = 0;
    virtual void SetPercent(float percent) = 0;
    virtual float Percent() const = 0;
    virtual void SetDownloadFigures(int64_t total, int64_t downloaded) = 0;  // one consistent pair

    // WM_INSTALL_STATUS, sent: returns when the window has handled it.
    virtual void NotifyStatus() = 0;
    virtual void OnClose() = 0;
    virtual void UpdateManualDownloadLink() = 0;
    // The running-product check with its retry box; false when the user gave up.
    virtual bool ConfirmProductNotRunning() = 0;
    // Called just before the setup is started: false when an exit has been confirmed (the run
    // ends without starting it). Once it has returned true the window accepts no exit: the setup
    // runs with administrator rights and is not stopped half-way.
    virtual bool StartingSetup() = 0;

    virtual void SetUrl1Copy(const std::string& url1) = 0;
    virtual std::string Xid() const = 0;
    virtual std::string SubFolderName() const = 0;
    virtual void SetHiddenProgress(int position) = 0;
    virtual void ResetDownloadedSample() = 0;   // the progress page's last-downloaded sample
    virtual void ResetLastPercentSample() = 0;  // the stall check's last-percent sample
    virtual void SetDownloadSucceeded() = 0;
    virtual void SetInstallSucceeded() = 0;
    virtual void SetVersionProperty(int32_t version) = 0;  // analytics common property 4 ("re")

protected:
    ~IInstallHost() = default;
};

// The started setup package.
class ISetupProcess {
public:
    virtual ~ISetupProcess() = default;
    // Waits at most ms; true once the process has ended.
    virtual bool WaitForExit(uint32_t ms) = 0;
};

// Everything the workflow takes from outside besides the window: fixed constants in the
// program, shortened by tests. Every wait but the setup's own ends within a few tens of
// milliseconds of an exit.
struct WorkflowEnvironment {
    WorkflowEnvironment();

    uint32_t retryPauseMs = 10000;  // after a failed fetch or a reported download failure
    uint32_t pollMs = 1000;         // setup package progress polling
    uint32_t settleMs = 500;        // after the package has ended, before the last read
    uint32_t stepMs = 100;          // the short waits between notifications
    util::download_options download;
    // Fetches one download attempt's address into the package path: the download engine.
    using package_fetch =
        std::function<bool(const std::string& url, const std::wstring& target, const util::progress_callback& callback,
                           util::download_options options, std::error_code& error)>;
    package_fetch fetchPackage = util::download_file;
    std::string caFile;  // extra CA for the configuration fetch (tests); the system's otherwise
    std::function<IIniParser*()> makeParser;
    std::function<std::wstring()> localeName;  // the user's UI language as a locale name
    std::function<std::unique_ptr<ISetupProcess>(std::wstring commandLine)> launch;
    std::function<int(const std::wstring& folder)> readProgress;
    // Opens the downloaded package so that nobody can change or replace it while it is held:
    // from before its digest is checked until the setup it contains has ended. Null when the
    // package cannot be opened.
    std::function<std::shared_ptr<void>(const std::wstring& path)> holdPackage;
};

// The workflow's thread procedure. Returns 0 on every path.
int InstallWorkflow(IInstallHost& host, const WorkflowEnvironment& environment = WorkflowEnvironment());

// Deletes, each only when it exists, the progress log, the local configuration, the
// package's side files and the package. A failing existence test ends it quietly.
void CleanupInstallFiles(const InstallSettings& settings);

// GET address into localPath; the HTTP status, or 0 without an answer, 2 when no transfer or
// file could be set up.
// stop, when given, is asked about once a second at most and ends the transfer when true.
long FetchConfigFile(const std::string& address, const std::wstring& localPath, const std::string& caFile = {},
                     const std::function<bool()>& stop = {});

// The Referer of package requests: the maker's download page with its query.
std::string PackageReferer();
// The configuration's address on the download server, and the fixed manual-download address.
std::wstring DefaultConfigUrl();
std::string ManualDownloadUrl();
// 4 threads, 100 ms progress period, 256 KiB segments, 3000 ms budget, the Referer.
util::download_options WorkflowDownloadOptions();
