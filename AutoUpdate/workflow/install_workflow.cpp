#include "install_workflow.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "au_settings.h"
#include "chosen_folder.h"
#include "configuration_terms.h"
#include "error.h"
#include "file_io.h"
#include "file_links.h"
#include "ini_parser.h"
#include "install_rules.h"
#include "package_digest.h"
#include "pause.h"
#include "request.h"
#include "request_error.h"
#include "request_setup.h"
#include "scoped_file.h"

namespace {

using clock_type = std::chrono::steady_clock;
using install_files::kSeparator;

// Waits ms, or less when the user exits meanwhile: false then.
bool pause_unless_cancelled(const IInstallHost& host, uint32_t ms) {
    return ::pause_unless_cancelled(ms, [&host] { return host.CancelRequested(); });
}

std::wstring in_folder(const std::wstring& folder, const wchar_t* name) {
    return folder + kSeparator + name;
}

struct parser_deleter {
    void operator()(IIniParser* p) const {
        if (p) {
            p->Release();
        }
    }
};

// The configuration's four keys, and what its optional signed keys add about the package.
struct package_source {
    std::string url1, url2, md5, ver;
    std::optional<std::string> sha256;
    std::optional<int64_t> size;
};

std::optional<std::string> optional_value(const IIniParser& parser, const char* key) {
    std::string value;
    if (!parser.GetValue("config", key, value)) {
        return std::nullopt;
    }
    return value;
}

// One run of the workflow, from the clean-up to the setup's outcome, with the state it keeps.
class workflow_run {
public:
    workflow_run(IInstallHost& host, const WorkflowEnvironment& environment)
        : host_(host), env_(environment), settings_(*host.Settings()) {}

    void run();

private:
    // Fetches and unwraps the signed configuration; false when the run ends.
    bool fetch_configuration();
    // Reads the unwrapped configuration's keys; a configuration that is not current (an older
    // package than the build accepts, a lower serial, expired) or whose keys cannot be read
    // leaves every value empty, as a signature that does not verify would.
    void read_configuration(const IIniParser& parser);
    // The package's digests (and size, when the configuration names it) against the
    // configuration's, read through the hold.
    bool package_matches(const std::shared_ptr<void>& hold) const;
    // Downloads the package and checks its digest, retrying as the rules say; false when the
    // run ends.
    bool download_package();
    bool on_progress(const util::download_status& status);
    // Tells the window that the setup is about to run; false when the run ends.
    bool switch_to_installing();
    // Starts the setup package silently and follows its progress to the end.
    void hand_off();
    // The end of a run that stops before its setup has run (an exit, giving up, a setup that
    // cannot start): the package is let go first, since a held file cannot be deleted, and the
    // run's files are removed now that the download engine has stopped with them. False.
    bool discard_run();
    // An exit confirmed by the user: the run's files go and the window is told. False.
    bool end_on_exit();
    // A fault of the chosen folder or its disk: the folder box, and on "重试" true for another
    // try; false when the run ends (the user gave up or exited). A server is not asked again
    // until the user has answered, and nothing written so far is removed for the retry.
    bool retry_after_folder_fault(int32_t code);
    // A pause drops the shared reading of the certificate stores: what follows it (another
    // try, the setup) sees the stores as they are then.
    bool pause(uint32_t ms) {
        trust_reading_.reset();
        return pause_unless_cancelled(host_, ms);
    }

    IInstallHost& host_;
    const WorkflowEnvironment& env_;
    InstallSettings& settings_;
    package_source source_;
    std::wstring config_path_;
    int32_t attempt_ = 0;
    clock_type::time_point last_progress_time_ = clock_type::now();
    int64_t last_bytes_ = 0;
    // The verified package, held against replacement until the setup has run: the folder may
    // be one that other users can write, and the setup runs with administrator rights.
    std::shared_ptr<void> package_hold_;
    // The configuration's connection and the first download's trust one reading of the
    // system's certificate stores (each reading costs 150 ms and more under Wine).
    std::optional<util::trust_reading_scope> trust_reading_;
};

void workflow_run::run() {
    trust_reading_.emplace();
    CleanupInstallFiles(settings_);
    host_.SetState(Downloading);
    config_path_ = in_folder(settings_.installDir, install_files::kConfigName);
    if (!fetch_configuration() || !download_package() || !switch_to_installing()) {
        return;
    }
    hand_off();
}

bool workflow_run::discard_run() {
    package_hold_.reset();
    CleanupInstallFiles(settings_);
    // The configuration lies in the chosen folder, also once installDir names the target.
    if (!util::file_is_directory(config_path_)) {
        util::delete_plain_file(config_path_);
    }
    return false;
}

bool workflow_run::end_on_exit() {
    discard_run();
    host_.OnClose();
    return false;
}

bool workflow_run::retry_after_folder_fault(int32_t code) {
    trust_reading_.reset();
    settings_.errorCode = code;
    std::printf("Folder Error: the folder or its disk refused a file of the run, error_code: %d\n",
                static_cast<int>(code));
    const bool retry = host_.ConfirmFolderRetry();
    if (host_.CancelRequested()) {
        return end_on_exit();
    }
    if (!retry) {
        host_.RequestCancel();
        discard_run();
        host_.SetState(Ended);
        host_.NotifyStatus();
        return false;
    }
    return true;
}

bool workflow_run::fetch_configuration() {
    const std::string address = util::wide_to_utf8(settings_.configUrl);
    for (;;) {
        if (host_.CancelRequested()) {
            host_.UpdateManualDownloadLink();
            return end_on_exit();
        }
        std::string container;
        const long status = FetchConfigFile(
            address, config_path_, env_.caFile, [this] { return host_.CancelRequested(); }, &container);
        if (host_.CancelRequested()) {
            return end_on_exit();
        }
        if (status == 200) {
            // A container that fails to unwrap or verify leaves every value empty, so every
            // download attempt fails later: nothing unsigned is ever fetched or run.
            std::unique_ptr<IIniParser, parser_deleter> parser(env_.makeParser());
            if (parser) {
                // Unwrapped from what was fetched, not read back from the file, which lies in a
                // folder the user may write.
                parser->LoadContainer(container);
                read_configuration(*parser);
            }
            host_.SetUrl1Copy(source_.url1);
            host_.UpdateManualDownloadLink();
            host_.SetVersionProperty(install_rules::LeadingVersionNumber(source_.ver));
            return true;
        }
        // No configuration file could be made where it goes: the folder is at fault, and asking
        // the server again changes nothing. That is also so when the answer arrived and only its
        // file could not be written (a folder on a path with a link or mount point in it, which
        // the program does not write through).
        if ((status == 2 && !container.empty()) || !FolderTakesFiles(settings_.installDir)) {
            if (!retry_after_folder_fault(util::make_error(util::engine_error::access_denied).value())) {
                return false;
            }
            continue;
        }
        host_.SetErrorFlag(true);
        host_.NotifyStatus();
        pause(env_.retryPauseMs);
        host_.UpdateManualDownloadLink();
        if (host_.CancelRequested()) {
            return end_on_exit();
        }
    }
}

void workflow_run::read_configuration(const IIniParser& parser) {
    package_source read;
    parser.GetValue("config", "url1", read.url1);
    parser.GetValue("config", "url2", read.url2);
    parser.GetValue("config", "md5", read.md5);
    parser.GetValue("config", "ver", read.ver);
    if (!parser.HasSection("config")) {
        return;  // nothing unwrapped and verified: nothing to judge
    }
    configuration_terms::SignedKeys keys;
    keys.ver = optional_value(parser, "ver");
    keys.serial = optional_value(parser, "serial");
    keys.expires = optional_value(parser, "expires");
    keys.size = optional_value(parser, "size");
    keys.sha256 = optional_value(parser, "sha256");
    configuration_terms::Limits limits;
    limits.minVersion = env_.minPackageVersion;
    limits.serialMark = keys.serial ? env_.readSerialMark() : std::optional<uint64_t>(0);
    limits.nowUtc = env_.utcNow();
    const configuration_terms::Verdict verdict = configuration_terms::Check(keys, limits);
    if (!verdict.accepted) {
        env_.logLine(verdict.reason);
        return;
    }
    if (verdict.serial && !env_.raiseSerialMark(*verdict.serial)) {
        env_.logLine("Configuration Warning: the accepted serial " + std::to_string(*verdict.serial) +
                     " could not be kept as the highest one");
    }
    read.sha256 = verdict.sha256;
    read.size = verdict.size;
    source_ = std::move(read);
}

bool workflow_run::package_matches(const std::shared_ptr<void>& hold) const {
    const std::optional<PackageDigests> digests = env_.hashPackage(hold.get());
    if (!digests || !install_rules::DigestMatches(digests->md5, source_.md5)) {
        return false;
    }
    if (source_.sha256 && digests->sha256 != *source_.sha256) {
        env_.logLine("Package Error: SHA-256 " + digests->sha256 + " differs from the configuration's " +
                     *source_.sha256);
        return false;
    }
    if (source_.size && digests->size != *source_.size) {
        env_.logLine("Package Error: " + std::to_string(digests->size) + " bytes, the configuration names " +
                     std::to_string(*source_.size));
        return false;
    }
    std::string reason;
    if (!env_.setupSignerPin.empty() &&
        !env_.verifySetupSignature(hold, settings_.packagePath, env_.setupSignerPin, reason)) {
        env_.logLine("Package Error: Authenticode: " + reason);
        return false;
    }
    return true;
}

bool workflow_run::on_progress(const util::download_status& status) {
    const auto now = clock_type::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_progress_time_).count();
    if (elapsed > 0) {
        const float percent =
            status.total > 0 ? static_cast<float>(static_cast<double>(status.downloaded) * 100.0 / status.total) : 0.0f;
        host_.SetErrorFlag(false);
        if (!host_.CancelRequested() && status.downloaded > last_bytes_) {
            last_progress_time_ = now;
            last_bytes_ = status.downloaded;
            host_.SetPercent(percent);
            host_.SetDownloadFigures(status.total, status.downloaded);
            host_.NotifyStatus();
        }
    }
    return !host_.CancelRequested();
}

bool workflow_run::download_package() {
    const util::progress_callback callback = [this](const util::download_status& s) { return on_progress(s); };
    // The configuration's size bounds the download: a server announcing another size is
    // refused before a byte is written, and no more than that many bytes are stored.
    util::download_options options = env_.download;
    if (source_.size) {
        options.expected_size = *source_.size;
    }
    for (;;) {
        last_progress_time_ = clock_type::now();
        const std::string& address = attempt_ % 2 == 0 ? source_.url1 : source_.url2;
        std::error_code error;
        util::_FILE_ERROR probe;
        const bool downloaded = env_.fetchPackage(address, settings_.packagePath, callback, options, error) &&
                                util::file_exists(settings_.packagePath, probe);
        if (!downloaded && host_.CancelRequested()) {
            return end_on_exit();  // the engine has stopped and closed its files
        }
        // A local file error is final for the attempt, and so is a chosen folder that has gone:
        // the same address is tried again once the user has answered the folder box.
        if (!downloaded && (util::is_local_fault(error) || !util::file_is_directory(settings_.installDir))) {
            if (!retry_after_folder_fault(error.value())) {
                return false;
            }
            continue;
        }
        if (!downloaded) {
            // The box says only that the server failed; the log says why.
            std::printf("Package download %d from %s failed: %s (%d)\n", static_cast<int>(attempt_), address.c_str(),
                        error.message().c_str(), error.value());
            if (attempt_ > 3) {
                host_.SetErrorFlag(true);
                settings_.errorCode = error.value();
                host_.NotifyStatus();
                host_.ResetDownloadedSample();
                pause(env_.retryPauseMs);
            }
            ++attempt_;
        } else {
            if (host_.CancelRequested()) {
                discard_run();
                host_.SetState(Ended);
                host_.NotifyStatus();
                host_.OnClose();
                return false;
            }
            std::shared_ptr<void> hold = env_.holdPackage(settings_.packagePath);
            const bool verified = hold && package_matches(hold);
            if (host_.CancelRequested()) {  // the user exited during the check
                hold.reset();
                return end_on_exit();
            }
            if (verified) {
                package_hold_ = std::move(hold);
                ++attempt_;
                return true;
            }
            hold.reset();
            host_.SetErrorFlag(true);
            host_.SetPercent(0);
            if (attempt_ > 2) {
                host_.NotifyStatus();
            }
            last_bytes_ = 0;
            CleanupInstallFiles(settings_);
            host_.ResetLastPercentSample();
            ++attempt_;
        }
        if (host_.CancelRequested()) {
            return end_on_exit();
        }
    }
}

// Each step up to the setup's start looks at the cancel flag: an exit confirmed while the
// window's box was open, or while a notification was on its way, is honoured.
bool workflow_run::switch_to_installing() {
    host_.SetPercent(100);
    host_.NotifyStatus();
    if (!pause(env_.stepMs)) {
        return end_on_exit();
    }
    host_.SetDownloadSucceeded();
    host_.SetState(Installing);
    host_.SetPercent(0);
    host_.SetHiddenProgress(0);
    host_.NotifyStatus();
    if (host_.CancelRequested()) {
        return end_on_exit();
    }
    if (!host_.ConfirmProductNotRunning()) {
        host_.RequestCancel();
        discard_run();
        host_.SetState(Ended);
        host_.NotifyStatus();
        return false;
    }
    if (host_.CancelRequested()) {
        return end_on_exit();
    }
    return true;
}

void workflow_run::hand_off() {
    const std::wstring language = install_rules::SetupLanguageCode(env_.localeName());
    const std::wstring downloaded_config = config_path_;
    const std::wstring sub_folder = util::utf8_to_wide(host_.SubFolderName());
    settings_.installDir =
        install_rules::ResolveTargetFolder(settings_.installDir, sub_folder, install_rules::ProbePath, kSeparator);
    const std::wstring xid = util::utf8_to_wide(install_rules::SanitizeTrackingId(host_.Xid()));
    const std::wstring command =
        install_rules::SetupCommandLine(settings_.packagePath, language, settings_.installDir, xid);

    if (!host_.StartingSetup()) {
        end_on_exit();
        return;
    }
    // Only the held, verified file may run: a name re-pointed since the check starts nothing.
    std::unique_ptr<ISetupProcess> setup = env_.launch(command, package_hold_.get());
    if (!setup) {
        discard_run();
        host_.SetErrorFlag(true);
        host_.NotifyStatus();
        return;
    }
    while (!setup->WaitForExit(env_.pollMs)) {
        host_.SetPercent(static_cast<float>(env_.readProgress(settings_.installDir)));
        host_.NotifyStatus();
    }
    package_hold_.reset();
    // The setup has ended: the window closes on any exit from here on, these waits with it.
    pause(env_.settleMs);
    host_.SetPercent(static_cast<float>(env_.readProgress(settings_.installDir)));
    host_.NotifyStatus();
    pause(env_.stepMs);

    if (host_.Percent() < 100) {
        host_.SetErrorFlag(true);
        host_.NotifyStatus();
        return;
    }
    host_.SetInstallSucceeded();
    host_.SetPercent(100);
    host_.NotifyStatus();
    pause(env_.stepMs);
    host_.SetErrorFlag(false);
    host_.SetState(Ended);
    host_.NotifyStatus();
    if (!util::file_is_directory(downloaded_config)) {
        util::delete_plain_file(downloaded_config);
    }
}

// The configuration is a few KiB: a body past this bound is refused (the server may announce
// anything, or nothing) rather than let it fill the memory or the disk.
constexpr size_t kMaxConfigBytes = 1 << 20;

struct config_body {
    std::string bytes;
    bool too_large = false;
};

size_t append_to_body(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<config_body*>(target);
    const size_t n = size * count;
    if (body->bytes.size() + n > kMaxConfigBytes) {
        body->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    body->bytes.append(data, n);
    return n;
}

// libcurl calls this at least once a second, also while nothing arrives; non-zero ends it.
int fetch_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return (*static_cast<const std::function<bool()>*>(stop))() ? 1 : 0;
}

}  // namespace

int InstallWorkflow(IInstallHost& host, const WorkflowEnvironment& environment) {
    if (!host.Settings()) {
        host.SetState(Downloading);
        host.SetErrorFlag(true);
        host.NotifyStatus();
        return 0;
    }
    workflow_run(host, environment).run();
    return 0;
}

void CleanupInstallFiles(const InstallSettings& settings) {
    const std::wstring files[] = {
        in_folder(settings.installDir, install_files::kProgressLog),
        in_folder(settings.installDir, install_files::kConfigName),
        settings.packagePath + L".temp",
        settings.packagePath + L".meta",
        // The download engine's staging copy of the side file, left only by a run that ended
        // between its two steps of saving; a later run would otherwise trust it.
        settings.packagePath + L".meta.temp",
        // The room the engine keeps for the side file on a disk that fills up.
        settings.packagePath + L".meta.spare",
        settings.packagePath,
    };
    for (const auto& file : files) {
        // The folder is the user's: a link planted under one of these names is left alone, since
        // deleting through it would delete its target as administrator.
        util::_FILE_ERROR error;
        if (util::file_exists(file, error)) {
            util::delete_plain_file(file);
        } else if (error) {
            return;
        }
    }
}

namespace {

long fetch_config(const std::string& address, std::string& body, const std::string& caFile,
                  const std::function<bool()>& stop) {
    body.clear();
    util::request_global_init();
    CURL* curl = curl_easy_init();
    if (!curl) {
        return 2;
    }
    config_body received;
    // The configuration is fetched from the address itself: no redirect is followed.
    util::prepare_handle(curl, caFile, /*follow_redirects=*/false);
    util::aim_handle(curl, address);
    // The entry of the proxy list aim_handle chose, for next_proxy.
    std::string proxy = util::apply_proxy(curl, address);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxConfigBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // A server that accepts the connection and then sends nothing would hold the installer
    // on its configuration phase for ever: give up below 1 byte/s for 30 s, like the downloader.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    if (stop) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, fetch_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*>(&stop));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    // TLS 1.2 and later, as for every request of the program (prepare_handle's trust). The status
    // code alone decides; a dead proxy of a list gives way to the next entry.
    CURLcode result = curl_easy_perform(curl);
    while (result != CURLE_OK && util::next_proxy(curl, address, proxy, result)) {
        result = curl_easy_perform(curl);
    }
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // The box says only that the server failed; the log says why, for support: a server whose
    // certificate is refused is not one that is down.
    if (const util::request_failure refused = util::tls_refusal_failure(curl, result);
        refused.code != util::request_error::ok) {
        std::printf("Configuration fetch from %s failed: %s\n", address.c_str(), refused.message.c_str());
    }
    curl_easy_cleanup(curl);
    if (received.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        return 0;  // no usable answer
    }
    body = std::move(received.bytes);
    return code;  // otherwise the status code decides
}

}  // namespace

long FetchConfigFile(const std::string& address, const std::wstring& localPath, const std::string& caFile,
                     const std::function<bool()>& stop, std::string* fetched) {
    std::string body;
    const long code = fetch_config(address, body, caFile, stop);
    if (code == 2) {
        return code;
    }
    // The folder is one the user may write: a link planted under the file's name is replaced,
    // never written through.
    const bool written = util::write_file_replacing(localPath, body.data(), body.size());
    if (fetched) {
        *fetched = std::move(body);
    }
    return written ? code : 2;
}

std::string WorkflowEnvironment::BuildMinPackageVersion() {
    return settings::min_package_version;
}

std::string WorkflowEnvironment::BuildSetupSignerPin() {
    return settings::setup_signer_pin;
}

int64_t WorkflowEnvironment::UtcNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void WorkflowEnvironment::PrintLogLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string PackageReferer() {
    return std::string(settings::referer) + install_files::kRefererQuery;
}

std::wstring DefaultConfigUrl() {
    return util::utf8_to_wide(std::string(settings::download_base) + install_files::kConfigPath);
}

std::string ManualDownloadUrl() {
    return std::string(settings::download_base) + install_files::kManualDownloadPath;
}

util::download_options WorkflowDownloadOptions() {
    util::download_options options;
    options.thread_count = 4;
    options.progress_interval_ms = 100;
    options.block_size = 262144;
    options.timeout_ms = 3000;
    options.headers["Referer"] = PackageReferer();
    return options;
}
