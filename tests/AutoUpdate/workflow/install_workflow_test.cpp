// The install workflow against a real HTTP server, real signed containers and real files: a
// test window records every notification and answers the boxes as a user would.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config_fixtures.h"
#include "error.h"
#include "file_io.h"
#include "ini_parser.h"
#include "install_workflow.h"
#include "md5.h"
#include "package_digest.h"
#include "temp_dir.h"
#include "test_server.h"
#ifdef _WIN32
#include "unix_link_win32.h"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::test_server;

struct Notice {
    InstallState state;
    bool error;
    float percent;
};

// The window's side, as the workflow sees it. on_notice may answer a notification as a box's
// user would (cancel, for example).
class TestWindow final : public IInstallHost {
public:
    explicit TestWindow(InstallSettings* settings) : settings_(settings) {}

    InstallSettings* Settings() override { return settings_; }
    void SetState(InstallState s) override { state_ = s; }
    void SetErrorFlag(bool set) override { error_ = set; }
    bool CancelRequested() const override { return cancel_; }
    void RequestCancel() override { cancel_ = true; }
    void SetPercent(float p) override { percent_ = p; }
    float Percent() const override { return percent_; }
    void SetDownloadFigures(int64_t total, int64_t downloaded) override {
        total_ = total;
        downloaded_ = downloaded;
    }
    void NotifyStatus() override {
        notices.push_back({state_, error_, percent_});
        if (on_notice) {
            on_notice(*this, notices.back());
        }
        if (!closed_ && ((state_ == Ended && (error_ || cancel_)) || (state_ == Installing && error_))) {
            CleanupInstallFiles(*settings_);
        }
    }
    // What the window does when the user confirms the exit: the cancel flag, its clean-up at
    // once, whatever the workflow is doing, and the window is gone (later calls find none).
    void ConfirmExit() {
        cancel_ = true;
        CleanupInstallFiles(*settings_);
        closed_ = true;
    }
    // The window's closing rules, clean-up included: OnClose, and the notifications after which
    // the window closes itself.
    void OnClose() override {
        ++closes;
        if (!closed_) {
            CleanupInstallFiles(*settings_);
        }
    }
    void UpdateManualDownloadLink() override {}
    bool ConfirmProductNotRunning() override {
        if (on_product_check) {
            on_product_check(*this);
        }
        return product_not_running;
    }
    bool ConfirmFolderRetry() override {
        ++folder_boxes;
        return on_folder_box ? on_folder_box(*this) : false;
    }
    bool StartingSetup() override { return !cancel_; }
    void SetUrl1Copy(const std::string& url1) override { url1_copy = url1; }
    std::string Xid() const override { return xid; }
    std::string SubFolderName() const override { return "Savrana"; }
    void SetHiddenProgress(int) override {}
    void ResetDownloadedSample() override {}
    void ResetLastPercentSample() override { ++digest_failures; }  // once per mismatching download
    void SetDownloadSucceeded() override { download_succeeded = true; }
    void SetInstallSucceeded() override { install_succeeded = true; }
    void SetVersionProperty(int32_t v) override { version = v; }

    int error_notices(InstallState in) const {
        int n = 0;
        for (const auto& x : notices) {
            n += x.error && x.state == in;
        }
        return n;
    }

    InstallState state() const { return state_; }
    int64_t downloaded() const { return downloaded_; }
    int64_t total() const { return total_; }

    std::vector<Notice> notices;
    std::function<void(TestWindow&, const Notice&)> on_notice;
    std::function<void(TestWindow&)> on_product_check;
    // The folder box's answer: true for "重试"; without it the box is closed (giving up).
    std::function<bool(TestWindow&)> on_folder_box;
    int folder_boxes = 0;
    bool product_not_running = true;
    std::string xid = "t-1";
    std::string url1_copy;
    int closes = 0;
    int digest_failures = 0;
    int32_t version = -1;
    bool download_succeeded = false, install_succeeded = false;

private:
    InstallSettings* settings_;
    std::atomic<InstallState> state_{Idle};
    std::atomic<bool> error_{false}, cancel_{false}, closed_{false};
    std::atomic<float> percent_{0};
    std::atomic<int64_t> total_{0}, downloaded_{0};
};

// The package's stand-in for this test: a process that "installs" by writing its progress.
struct FakeSetup {
    std::vector<std::wstring> command_lines;
    int final_progress = 100;
};

class InstallWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.failure();
        package = std::string(300000, '\0');
        for (size_t i = 0; i < package.size(); ++i) {
            package[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        }
        server.put("pkg.exe", package);
        server.put("pkg2.exe", package);
        keys = fixtures::make_keys();

        settings.configUrl = util::utf8_to_wide(server.url("/cnf"));
        settings.installDir = dir.path().wstring();
        settings.packagePath = settings.installDir + install_files::kSeparator + install_files::kPackageName;

        env.retryPauseMs = 10;
        env.pollMs = 20;
        env.settleMs = 10;
        env.stepMs = 1;
        env.download.timeout_ms = 1000;
        env.makeParser = [this] { return CreateIniParser(keys.signer_blob, keys.unwrap_b64); };
        env.localeName = [] { return std::wstring(L"ja-JP"); };
        env.launch = [this](std::wstring line, void*) -> std::unique_ptr<ISetupProcess> {
            setup.command_lines.push_back(line);
            return std::make_unique<EndedSetup>(*this);
        };
        env.readProgress = [this](const std::wstring& folder) {
            return folder == target_seen ? setup.final_progress : 0;
        };
        env.holdPackage = WorkflowEnvironment().holdPackage;
        env.fetchPackage = recording_fetch();
    }

    // The download engine, with the address of every attempt written down.
    WorkflowEnvironment::package_fetch recording_fetch() {
        return [this](const std::string& url, const std::wstring& target, const util::progress_callback& callback,
                      util::download_options options, std::error_code& error) {
            attempts.push_back(url);
            return util::download_file(url, target, callback, options, error);
        };
    }

    // Download attempts begun when the window showed its first failure box (-1: no box).
    void note_attempt_of_first_box(TestWindow& w) {
        w.on_notice = [this, inner = w.on_notice](TestWindow& host, const Notice& n) {
            if (n.error && n.state == Downloading && attempts_at_first_box < 0) {
                attempts_at_first_box = static_cast<int>(attempts.size());
            }
            if (inner) {
                inner(host, n);
            }
        };
    }

    std::string md5_of_package() const {
        Md5Digest d;
        d.Update(package.data(), package.size());
        d.Finish();
        static const char hex[] = "0123456789abcdef";
        std::string s;
        for (int i = 0; i < 16; ++i) {
            s += hex[d.Result()[i] >> 4];
            s += hex[d.Result()[i] & 15];
        }
        return s;
    }

    void serve_config(const std::string& ini, const config::rsa_key_parts* signer = nullptr) {
        fixtures::Recipe r;
        r.payload = ini;
        r.signer = signer;
        server.put("cnf", fixtures::build(keys, r));
    }

    // url1 is served at 1 MB/s, so that the download reports progress on its way.
    std::string standard_ini(const std::string& md5) const {
        return "[config]\nurl1=" + server.url("/pkg.exe?rate=1000000") + "\nurl2=" + server.url("/pkg2.exe") +
               "\nmd5=" + md5 + "\nver=7.2.1\n";
    }

    int run() {
        TestWindow& w = window;
        return InstallWorkflow(w, env);
    }

    // What the "setup" process does: it ran in the folder the command line names.
    struct EndedSetup final : ISetupProcess {
        explicit EndedSetup(InstallWorkflowTest& t) : test(t) { t.target_seen = t.settings.installDir; }
        bool WaitForExit(uint32_t) override { return ++waits > 2; }
        InstallWorkflowTest& test;
        int waits = 0;
    };

    fs::path in_dir(const wchar_t* name) const { return fs::path(settings.installDir) / name; }

    // Every file under the chosen folder, as names relative to it.
    std::string files_left() const {
        std::string names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) {
                names += fs::relative(entry.path(), dir.path()).string() + " ";
            }
        }
        return names;
    }

    // The workflow on a thread of its own, as the window runs it.
    void run_in_background(TestWindow& host) {
        finished = false;
        worker = std::thread([this, &host] {
            InstallWorkflow(host, env);
            finished = true;
        });
    }
    // Waits for the workflow to return; a workflow still running after the budget (far longer
    // than any step of a cancelled run, far shorter than the waits it is given) ends the test
    // program, since the thread still uses the fixture.
    void join_within(int seconds) {
        for (int i = 0; i < seconds * 100 && !finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!finished) {
            std::fprintf(stderr, "FAIL: the workflow still runs %d s after the cancellation\n", seconds);
            std::fflush(stderr);
            std::_Exit(1);
        }
        worker.join();
    }
    // Polls until the condition holds (generous budget; the condition is about this test's own
    // server and transfer).
    static bool wait_for(const std::function<bool()>& condition) {
        for (int i = 0; i < 3000; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Requests in progress on the test server, read from its log with the workflow's own fetch.
    int active_requests() {
        const std::wstring log = dir.wide() + L".log";
        FetchConfigFile(server.url("/__log"), log);
        const std::string text = testing_support::read_all(fs::path(log));
        fs::remove(fs::path(log));
        return text.rfind("active ", 0) == 0 ? std::atoi(text.c_str() + 7) : -1;
    }

    TempDir dir;
    test_server server{"fault_server.py"};
    fixtures::KeySet keys;
    std::string package;
    InstallSettings settings;
    WorkflowEnvironment env;
    TestWindow window{&settings};
    FakeSetup setup;
    std::wstring target_seen;
    std::thread worker;
    std::atomic<bool> finished{false};
    std::vector<std::string> attempts;
    int attempts_at_first_box = -1;
};

TEST_F(InstallWorkflowTest, HappyPathEndsOnTheFinishedPage) {
    serve_config(standard_ini(md5_of_package()));
    const std::wstring chosen = settings.installDir;
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(window.state(), Ended);
    EXPECT_TRUE(window.download_succeeded);
    EXPECT_TRUE(window.install_succeeded);
    EXPECT_EQ(window.version, 7);
    EXPECT_EQ(window.url1_copy, server.url("/pkg.exe?rate=1000000"));
    ASSERT_FALSE(window.notices.empty());
    EXPECT_EQ(window.notices.back().state, Ended);
    EXPECT_FALSE(window.notices.back().error);
    EXPECT_GT(window.downloaded(), 0);
    EXPECT_EQ(window.total(), static_cast<int64_t>(package.size()));

    // The setup is given the language, the product's own sub-folder and the tracking id.
    ASSERT_EQ(setup.command_lines.size(), 1u);
    const std::wstring target = chosen + install_files::kSeparator + L"Savrana";
    EXPECT_EQ(settings.installDir, target);
    EXPECT_EQ(setup.command_lines[0],
              L"\"" + settings.packagePath + L"\" /verysilent /LANG=jp \"/dir=" + target + L"\" xid=t-1");
    // The package stays for the window to remove; the configuration goes.
    EXPECT_EQ(testing_support::read_all(settings.packagePath), package);
    EXPECT_FALSE(fs::exists(fs::path(chosen) / install_files::kConfigName));
    EXPECT_FALSE(fs::exists(settings.packagePath + L".meta"));
}

TEST_F(InstallWorkflowTest, UpperCaseDigestMatchesAndCraftedXidIsDropped) {
    std::string upper = md5_of_package();
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    serve_config(standard_ini(upper));
    window.xid = "a\" /dir=C:\\evil";
    run();
    EXPECT_TRUE(window.install_succeeded);
    ASSERT_EQ(setup.command_lines.size(), 1u);
    const std::wstring& line = setup.command_lines[0];
    EXPECT_EQ(line.substr(line.size() - 5), L" xid=");
}

TEST_F(InstallWorkflowTest, MissingUrl2FailsOddAttemptsSilently) {
    // url1 (one stream and no probe, so one request an attempt) is refused its first three times and url2 is
    // absent: the attempts alternate between url1 and nothing, the first four fail without a
    // box, the fifth and sixth fail with one each, the seventh fetches the package.
    const std::string url1 = server.url("/pkg.exe?get_status=404&fail=3");
    env.download.thread_count = 1;
    serve_config("[config]\nurl1=" + url1 + "\nmd5=" + md5_of_package() + "\n");
    note_attempt_of_first_box(window);
    run();
    EXPECT_TRUE(window.install_succeeded);
    EXPECT_EQ(attempts, (std::vector<std::string>{url1, "", url1, "", url1, "", url1}));
    EXPECT_EQ(attempts_at_first_box, 5);
    EXPECT_EQ(window.error_notices(Downloading), 2);
}

TEST_F(InstallWorkflowTest, WrongDigestDownloadsAgainFromNothing) {
    serve_config(standard_ini(std::string(32, '0')));
    int mismatch_boxes = 0;
    int failures_before_first_box = -1;
    window.on_notice = [&](TestWindow& w, const Notice& n) {
        if (n.error && n.state == Downloading && mismatch_boxes == 0) {
            failures_before_first_box = w.digest_failures;
        }
        if (n.error && n.state == Downloading && ++mismatch_boxes == 2) {
            w.RequestCancel();  // the user gives up in the box
        }
    };
    run();
    // Attempts 0 to 2 fail silently; the box of attempt 3 comes before its own failure is counted.
    EXPECT_EQ(failures_before_first_box, 3);
    EXPECT_FALSE(window.download_succeeded);
    EXPECT_EQ(window.closes, 1);
    EXPECT_TRUE(setup.command_lines.empty());
    // Boxes from the fourth attempt on: attempts 3 and 4 showed them; every attempt fetched
    // the whole package again, and nothing of it is left.
    EXPECT_EQ(mismatch_boxes, 2);
    EXPECT_FALSE(fs::exists(settings.packagePath));
    EXPECT_FALSE(fs::exists(settings.packagePath + L".temp"));
}

TEST_F(InstallWorkflowTest, ForeignSignatureNeverDownloadsAnything) {
    const fixtures::KeySet stranger = fixtures::make_keys();
    serve_config(standard_ini(md5_of_package()), &stranger.signer);
    window.on_notice = [](TestWindow& w, const Notice& n) {
        if (n.error && n.state == Downloading) {
            w.RequestCancel();
        }
    };
    note_attempt_of_first_box(window);
    run();
    EXPECT_TRUE(window.url1_copy.empty());
    EXPECT_EQ(window.version, 0);
    EXPECT_FALSE(fs::exists(settings.packagePath));
    // Every attempt has no address; the first failure box comes from the fifth, and the user's
    // exit there ends the attempts.
    EXPECT_EQ(attempts, std::vector<std::string>(5, ""));
    EXPECT_EQ(attempts_at_first_box, 5);
    EXPECT_EQ(window.error_notices(Downloading), 1);
    EXPECT_EQ(settings.errorCode, 3);
    // The server was never asked for a package.
    const std::wstring log = dir.wide() + L".log";
    FetchConfigFile(server.url("/__log"), log);
    const std::string text = testing_support::read_all(fs::path(log));
    fs::remove(fs::path(log));
    EXPECT_EQ(text.find("/pkg"), std::string::npos) << text;
}

// The engine reports progress more often than the window is told: one notification a
// millisecond at most, and only for more bytes than the last one told.
TEST_F(InstallWorkflowTest, ProgressIsToldAtMostOnceAMillisecond) {
    serve_config(standard_ini(md5_of_package()));
    constexpr int kReports = 20000;
    int64_t span_ms = 0;
    std::chrono::steady_clock::time_point start;
    env.fetchPackage = [&](const std::string&, const std::wstring&, const util::progress_callback& callback,
                           util::download_options, std::error_code&) {
        for (int i = 1; i <= kReports; ++i) {
            callback({kReports, i / 2});  // every second report brings no new byte
        }
        span_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        window.RequestCancel();
        return false;
    };
    // Measured around the whole run, so that the span holds every millisecond the rule counts.
    start = std::chrono::steady_clock::now();
    run();
    int told = 0;
    for (const Notice& n : window.notices) {
        told += n.state == Downloading && !n.error;
    }
    EXPECT_GE(told, 1);
    EXPECT_LE(told, span_ms + 1) << kReports << " reports in " << span_ms << " ms";
    EXPECT_LE(told, kReports / 2);
}

TEST_F(InstallWorkflowTest, ConfigurationServerDownShowsTheBoxUntilCancelled) {
    settings.configUrl = util::utf8_to_wide(server.url("/cnf?status=503"));
    int boxes = 0;
    window.on_notice = [&](TestWindow& w, const Notice& n) {
        if (n.error && ++boxes == 3) {
            w.RequestCancel();
        }
    };
    run();
    EXPECT_EQ(boxes, 3) << "no fetch after the cancellation";
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.state(), Downloading);
}

// A failed attempt is the folder's or the disk's when the engine says so, or when the chosen
// folder has gone: the folder box at once (not after four silent attempts, not the server box),
// "重试" takes the same address again, and the written part is not removed for it.
TEST_F(InstallWorkflowTest, LocalFaultsShowTheFolderBoxAndRetryTheSameAddress) {
    serve_config(standard_ini(md5_of_package()));
    const struct {
        const char* name;
        util::engine_error fault;
        bool folder_gone;
        bool folder_box;
    } cases[] = {
        {"disk full", util::engine_error::disk_full, false, true},
        {"access denied", util::engine_error::access_denied, false, true},
        {"a name the folder cannot hold", util::engine_error::invalid_name, false, true},
        {"the chosen folder has gone", util::engine_error::not_found, true, true},
        {"404 from the server", util::engine_error::not_found, false, false},
    };
    const std::wstring chosen = settings.installDir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.installDir = chosen;
        settings.errorCode = 0;
        attempts.clear();
        TestWindow fresh(&settings);
        bool written_part_kept = false;
        fresh.on_folder_box = [&](TestWindow&) {
            written_part_kept = fs::exists(settings.packagePath + L".temp");
            fs::create_directories(fs::path(chosen));
            return true;
        };
        env.fetchPackage = [&, inner = recording_fetch()](const std::string& url, const std::wstring& target,
                                                          const util::progress_callback& callback,
                                                          util::download_options options, std::error_code& error) {
            if (!attempts.empty()) {
                return inner(url, target, callback, options, error);
            }
            attempts.push_back(url);
            std::ofstream(fs::path(target + L".temp"), std::ios::binary) << "part";
            if (c.folder_gone) {
                fs::remove_all(fs::path(chosen));
            }
            error = util::make_error(c.fault);
            return false;
        };
        InstallWorkflow(fresh, env);
        EXPECT_TRUE(fresh.install_succeeded);
        EXPECT_EQ(fresh.error_notices(Downloading), 0) << "no server-failure box";
        ASSERT_GE(attempts.size(), 2u);
        if (c.folder_box) {
            EXPECT_EQ(fresh.folder_boxes, 1);
            EXPECT_EQ(settings.errorCode, static_cast<int32_t>(c.fault));
            EXPECT_EQ(attempts[1], attempts[0]) << "the address was not at fault";
            EXPECT_TRUE(written_part_kept || c.folder_gone);
        } else {
            EXPECT_EQ(fresh.folder_boxes, 0);
            EXPECT_NE(attempts[1], attempts[0]) << "a server's failure alternates the addresses";
        }
    }
}

// A folder that cannot hold the configuration file (here: a "folder" that is a plain file, as
// a read-only volume or a locked folder refuses it too) is the folder box before any download;
// closing the box gives up and leaves nothing.
TEST_F(InstallWorkflowTest, AFolderThatCannotHoldTheConfigurationIsAFolderFault) {
    serve_config(standard_ini(md5_of_package()));
    const fs::path blocker = dir.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    settings.installDir = blocker.wstring();
    settings.packagePath = settings.installDir + install_files::kSeparator + install_files::kPackageName;
    run();
    EXPECT_EQ(window.folder_boxes, 1);
    EXPECT_EQ(window.error_notices(Downloading), 0) << "no server-failure box";
    EXPECT_TRUE(attempts.empty()) << "nothing downloaded";
    EXPECT_EQ(window.state(), Ended);
    EXPECT_TRUE(window.CancelRequested());
    EXPECT_EQ(testing_support::read_all(blocker), "x");
}

#ifdef _WIN32
// A chosen folder reached through a link (a mount point, a junction: Unix links stand in under
// Wine) is not written through: the configuration arrives but its file is not made, and that is
// the folder's fault, not the server's.
TEST_F(InstallWorkflowTest, AConfigurationThatArrivesButCannotBeWrittenIsAFolderFault) {
    serve_config(standard_ini(md5_of_package()));
    const fs::path real = dir.path() / "real";
    fs::create_directories(real);
    const fs::path linked = dir.path() / "linked";
    ASSERT_TRUE(testing_support::make_unix_link(real.wstring(), linked.wstring(), dir.path()));
    settings.installDir = linked.wstring();
    settings.packagePath = settings.installDir + install_files::kSeparator + install_files::kPackageName;
    window.on_notice = [](TestWindow& w, const Notice& n) {
        if (n.error && n.state == Downloading) {
            w.RequestCancel();  // a server-failure box: the user gives up there
        }
    };
    run();
    EXPECT_EQ(window.folder_boxes, 1);
    EXPECT_EQ(window.error_notices(Downloading), 0) << "no server-failure box";
    EXPECT_TRUE(attempts.empty()) << "nothing downloaded";
    EXPECT_FALSE(fs::exists(real / install_files::kConfigName)) << "written through the link";
    testing_support::remove_unix_links(dir.path());
}
#endif

TEST_F(InstallWorkflowTest, SetupStoppingAt99FailsAndKeepsTheConfiguration) {
    serve_config(standard_ini(md5_of_package()));
    setup.final_progress = 99;
    const std::wstring chosen = settings.installDir;
    run();
    EXPECT_FALSE(window.install_succeeded);
    EXPECT_TRUE(window.notices.back().error);
    EXPECT_EQ(window.notices.back().state, Installing);
    EXPECT_TRUE(fs::exists(fs::path(chosen) / install_files::kConfigName));
}

TEST_F(InstallWorkflowTest, SetupThatCannotStartEndsWithTheErrorFlag) {
    serve_config(standard_ini(md5_of_package()));
    env.launch = [](std::wstring, void*) -> std::unique_ptr<ISetupProcess> { return nullptr; };
    run();
    EXPECT_TRUE(window.download_succeeded);
    EXPECT_FALSE(window.install_succeeded);
    EXPECT_TRUE(window.notices.back().error);
}

TEST_F(InstallWorkflowTest, GivingUpOnARunningProductEnds) {
    serve_config(standard_ini(md5_of_package()));
    window.product_not_running = false;
    run();
    EXPECT_TRUE(window.CancelRequested());
    EXPECT_EQ(window.state(), Ended);
    EXPECT_TRUE(setup.command_lines.empty());
}

// An exit confirmed at any moment before the setup starts ends the run: no setup, and nothing
// of the run left in the folder (the window cleans up at once, while the workflow may still
// hold the package).
TEST_F(InstallWorkflowTest, ExitConfirmedBeforeTheSetupStartsInstallsNothing) {
    struct Case {
        const char* moment;
        bool during_digest;
        std::function<bool(const Notice&)> at_notice;
        bool at_product_check;
        int package_checks;           // digest checks begun by the moment of the exit
        bool after_download = false;  // the flag is raised as the engine returns the package
    };
    const Case cases[] = {
        {"between the download and the digest check", false, nullptr, false, 0, true},
        {"during the digest check", true, nullptr, false, 1},
        {"at the 100 % notice", false, [](const Notice& n) { return n.state == Downloading && n.percent == 100; },
         false, 1},
        {"at the first installing notice", false, [](const Notice& n) { return n.state == Installing; }, false, 1},
        {"after the running-product check", false, nullptr, true, 1},
    };
    const WorkflowEnvironment defaults;
    serve_config(standard_ini(md5_of_package()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        settings.installDir = dir.path().wstring();
        int holds = 0;
        env.holdPackage = [&](const std::wstring& path) {
            ++holds;
            return defaults.holdPackage(path);
        };
        setup.command_lines.clear();
        TestWindow fresh(&settings);
        env.fetchPackage = recording_fetch();
        if (c.after_download) {
            env.fetchPackage = [&, fetch = recording_fetch()](const std::string& url, const std::wstring& target,
                                                              const util::progress_callback& callback,
                                                              util::download_options options, std::error_code& error) {
                const bool done = fetch(url, target, callback, options, error);
                fresh.RequestCancel();  // the window's clean-up follows the workflow's answer
                return done;
            };
        }
        if (c.during_digest) {
            env.holdPackage = [&](const std::wstring& path) {
                ++holds;
                auto hold = defaults.holdPackage(path);
                fresh.ConfirmExit();
                return hold;
            };
        }
        if (c.at_notice) {
            fresh.on_notice = [&](TestWindow& w, const Notice& n) {
                if (c.at_notice(n) && !w.CancelRequested()) {
                    w.ConfirmExit();
                }
            };
        }
        if (c.at_product_check) {
            fresh.on_product_check = [](TestWindow& w) { w.ConfirmExit(); };
        }
        InstallWorkflow(fresh, env);
        EXPECT_TRUE(setup.command_lines.empty()) << "the setup was started after the exit";
        EXPECT_FALSE(fresh.install_succeeded);
        EXPECT_EQ(files_left(), "");
        EXPECT_EQ(holds, c.package_checks) << "a digest check after the exit";
    }
}

// The runs that end on their own before the setup runs leave nothing either.
TEST_F(InstallWorkflowTest, GivingUpOrASetupThatCannotStartLeavesNothing) {
    serve_config(standard_ini(md5_of_package()));
    const std::wstring chosen = settings.installDir;
    for (const bool product_running : {true, false}) {
        SCOPED_TRACE(product_running ? "giving up at the running-product box" : "a setup that cannot start");
        settings.installDir = chosen;
        TestWindow fresh(&settings);
        fresh.product_not_running = !product_running;
        if (!product_running) {
            env.launch = [](std::wstring, void*) -> std::unique_ptr<ISetupProcess> { return nullptr; };
        }
        InstallWorkflow(fresh, env);
        EXPECT_FALSE(fresh.install_succeeded);
        EXPECT_EQ(files_left(), "");
    }
}

// An exit during a transfer that has stopped sending: the engine still has its files open and
// writes its side file when it stops, after the window's clean-up.
TEST_F(InstallWorkflowTest, ExitDuringAStalledTransferLeavesNothing) {
    serve_config("[config]\nurl1=" + server.url("/pkg.exe?stall=65536") +
                 "\nurl2=" + server.url("/pkg2.exe?stall=65536") + "\nmd5=" + md5_of_package() + "\n");
    env.download.timeout_ms = 600000;
    run_in_background(window);
    const fs::path temp = settings.packagePath + L".temp";
    EXPECT_TRUE(wait_for([&] { return fs::exists(temp) && active_requests() >= 1; }));
    window.ConfirmExit();
    join_within(30);
    EXPECT_TRUE(setup.command_lines.empty());
    EXPECT_EQ(files_left(), "");
}

// Every wait of the workflow ends at once when the user exits: the window's join, and with it
// the process, must not outlast a retry pause or a silent server.
TEST_F(InstallWorkflowTest, ExitWakesEveryWait) {
    struct Case {
        const char* wait;
        std::string config_address;  // empty: the signed configuration
        std::string ini;
        bool at_first_error_notice;  // else: once the server holds a request
    };
    const std::string failing = "/pkg.exe?get_status=503";
    const Case cases[] = {
        {"the configuration's retry pause", "/cnf?status=503", "", true},
        {"the download's retry pause", "",
         "[config]\nurl1=" + server.url(failing) + "\nurl2=" + server.url(failing) + "\nmd5=00\n", true},
        {"a configuration server that sends nothing", "/cnf?stall=0", "", false},
    };
    env.retryPauseMs = 600000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        settings.configUrl = util::utf8_to_wide(server.url(c.config_address.empty() ? "/cnf" : c.config_address));
        if (!c.ini.empty()) {
            serve_config(c.ini);
        }
        TestWindow fresh(&settings);
        fresh.on_notice = [&](TestWindow& w, const Notice& n) {
            if (c.at_first_error_notice && n.error && !w.CancelRequested()) {
                w.ConfirmExit();
            }
        };
        run_in_background(fresh);
        if (!c.at_first_error_notice) {
            EXPECT_TRUE(wait_for([this] { return active_requests() >= 1; }));
            fresh.ConfirmExit();
        }
        join_within(30);
    }
}

TEST_F(InstallWorkflowTest, LeftoversOfAnEarlierRunAreRemovedFirst) {
    serve_config(standard_ini(md5_of_package()));
    std::ofstream(fs::path(settings.packagePath + L".temp")) << "old";
    std::ofstream(fs::path(settings.packagePath + L".meta")) << "old";
    std::ofstream(in_dir(install_files::kProgressLog)) << "100";
    run();
    EXPECT_TRUE(window.install_succeeded);
    EXPECT_EQ(testing_support::read_all(settings.packagePath), package);
}

// The signed configuration's terms in the real flow, each optional key absent, matching and
// mismatching, with a replayed configuration of an older package, a lower serial or past its
// expiry among them. A refused configuration is handled as one whose signature does not
// verify: no address is known, nothing is downloaded, the attempts fail into the failure box;
// a package that does not match the named size or SHA-256 is never run.
TEST_F(InstallWorkflowTest, SignedTermsDecideWhatInstalls) {
    const auto sha = DigestAll([this, at = size_t(0)](void* buffer, size_t capacity) mutable -> int64_t {
        const size_t n = std::min(capacity, package.size() - at);
        std::memcpy(buffer, package.data() + at, n);
        at += n;
        return static_cast<int64_t>(n);
    });
    ASSERT_TRUE(sha);
    std::string sha_upper = sha->sha256, sha_wrong = sha->sha256;
    for (char& c : sha_upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    sha_wrong[10] = sha_wrong[10] == '0' ? '1' : '0';
    const std::string size = std::to_string(package.size());
    enum Outcome { installs, refused, never_runs };
    struct Case {
        const char* what;
        std::string lines;  // appended to the configuration (which names ver=7.2.1)
        std::string floor;
        std::optional<uint64_t> mark;
        Outcome outcome;
        const char* log;          // a line the log must hold
        uint64_t mark_after = 5;  // the machine's mark when the run ends
    };
    const Case cases[] = {
        {"no optional key, the build's floor", "", WorkflowEnvironment().minPackageVersion, 5, installs, ""},
        {"ver at the floor", "", "7.2.1", 5, installs, ""},
        {"ver replayed below the floor", "", "7.10", 5, refused,
         "Configuration Error: ver 7.2.1 is older than the lowest accepted version 7.10"},
        {"serial equal to the mark", "serial=5\n", "", 5, installs, ""},
        {"serial above the mark raises it", "serial=6\n", "", 5, installs, "", 6},
        {"serial replayed below the mark", "serial=4\n", "", 5, refused,
         "Configuration Error: serial 4 is lower than the highest accepted serial 5"},
        {"serial with an unreadable mark", "serial=6\n", "", std::nullopt, refused, "serial is unreadable", 0},
        {"expires later", "expires=2999-01-01T00:00:00Z\n", "", 5, installs, ""},
        {"expired", "expires=2020-01-01T00:00:00Z\n", "", 5, refused,
         "Configuration Error: the configuration expired at 2020-01-01T00:00:00Z"},
        {"size matching", "size=" + size + "\n", "", 5, installs, ""},
        // The engine refuses the announced size (its own "Request Error" line on the output).
        {"size one byte more than served", "size=" + std::to_string(package.size() + 1) + "\n", "", 5, never_runs, ""},
        {"size one byte less than served", "size=" + std::to_string(package.size() - 1) + "\n", "", 5, never_runs, ""},
        {"sha256 matching", "sha256=" + sha->sha256 + "\n", "", 5, installs, ""},
        {"sha256 matching in upper case", "sha256=" + sha_upper + "\n", "", 5, installs, ""},
        {"sha256 mismatching", "sha256=" + sha_wrong + "\n", "", 5, never_runs, "Package Error: SHA-256 "},
    };
    const std::wstring chosen = settings.installDir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.installDir = chosen;
        setup.command_lines.clear();
        attempts.clear();
        serve_config(standard_ini(md5_of_package()) + c.lines);
        std::string log;
        std::optional<uint64_t> mark = c.mark;
        env.minPackageVersion = c.floor;
        env.readSerialMark = [&] { return mark; };
        env.raiseSerialMark = [&](uint64_t serial) {
            mark = std::max(mark.value_or(0), serial);
            return true;
        };
        env.logLine = [&](const std::string& line) { log += line + "\n"; };
        TestWindow fresh(&settings);
        fresh.on_notice = [](TestWindow& w, const Notice& n) {
            if (n.error && n.state == Downloading) {
                w.RequestCancel();  // the user gives up at the first failure box
            }
        };
        InstallWorkflow(fresh, env);
        EXPECT_EQ(fresh.install_succeeded, c.outcome == installs) << log;
        EXPECT_EQ(setup.command_lines.empty(), c.outcome != installs);
        EXPECT_EQ(mark.value_or(0), c.mark_after);
        if (c.outcome == refused) {
            EXPECT_TRUE(fresh.url1_copy.empty());
            EXPECT_EQ(fresh.version, 0);
            EXPECT_EQ(attempts, std::vector<std::string>(5, "")) << "an address of a refused configuration was used";
            EXPECT_EQ(settings.errorCode, 3);
        }
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        if (c.outcome == installs) {
            EXPECT_EQ(log, "");
        }
        if (c.outcome == never_runs) {
            EXPECT_GE(attempts.size(), 4u);  // the failure box comes from the fourth or fifth
            EXPECT_EQ(attempts.front(), server.url("/pkg.exe?rate=1000000"));
        }
    }
}

#ifdef _WIN32
// The chosen folder is the user's: a link planted under the configuration's name (a Unix link
// under Wine) is replaced by the elevated write, and its target keeps its bytes.
TEST_F(InstallWorkflowTest, AConfigurationNamePlantedAsALinkKeepsItsTarget) {
    serve_config(standard_ini(md5_of_package()));
    TempDir elsewhere;
    const fs::path victim = elsewhere.write("important.doc", "the user's document");
    ASSERT_TRUE(testing_support::make_unix_link(victim.wstring(), in_dir(install_files::kConfigName).wstring(),
                                                elsewhere.path()));
    // The run's clean-ups leave the link (deleting it would delete its target under Wine); the
    // configuration's write replaces it.
    run();
    EXPECT_TRUE(window.install_succeeded);
    EXPECT_EQ(testing_support::read_all(victim), "the user's document");
    testing_support::remove_unix_links(dir.path());
}

// The real hand-off: the package served is the setup stand-in, started hidden by the
// workflow's own launcher, its progress log read by the real probe.
TEST_F(InstallWorkflowTest, RealSetupPackageInstallsTheProduct) {
    std::wstring standin = util::utf8_to_wide(AU_TOOLS_DIR "/setup_standin/PELIODataRecovery_WinSetup_cn.exe");
    package = testing_support::read_all(fs::path(standin));
    ASSERT_FALSE(package.empty());
    server.put("pkg.exe", package);
    server.put("pkg2.exe", package);
    serve_config(standard_ini(md5_of_package()));
    const WorkflowEnvironment defaults;
    env.readProgress = defaults.readProgress;
    const std::wstring chosen = settings.installDir;
    // Between the digest check and the setup's end nobody may change the verified package.
    DWORD write_error = 0;
    env.launch = [&](std::wstring line, void* hold) {
        const HANDLE h = CreateFileW(settings.packagePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        write_error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
        return defaults.launch(std::move(line), hold);
    };
    run();
    EXPECT_EQ(write_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(window.install_succeeded);
    const fs::path target = fs::path(chosen) / "Savrana";
    EXPECT_TRUE(fs::exists(target / "SV.exe"));
    const std::string record = testing_support::read_all(target / "setup-standin.log");
    EXPECT_NE(record.find("lang=jp\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("xid=t-1\r\n"), std::string::npos) << record;
    EXPECT_EQ(testing_support::read_all(target / "InstallProgress.log"), "100\r\n");
}
#endif

// The configuration is a few KiB: a server that announces 100 GiB, or streams without end,
// costs at most 1 MiB and gives no answer.
TEST(ConfigFetch, ALyingServerGetsAtMostOneMebibyte) {
    test_server server{"fault_server.py"};
    ASSERT_TRUE(server.ok()) << server.failure();
    server.put("cnf", std::string(65536, 'x'));
    TempDir dir;
    const std::wstring file = dir.wide("c.cnf");
    for (const char* path :
         {"/cnf?announce=107374182400", "/cnf?nolength=1&endless=1", "/cnf?announce=107374182400&endless=1"}) {
        SCOPED_TRACE(path);
        std::string body = "left over";
        EXPECT_EQ(FetchConfigFile(server.url(path), file, {}, {}, &body), 0);
        EXPECT_TRUE(body.empty());
        EXPECT_LE(fs::file_size(fs::path(file)), 1u << 20);
    }
    // What fits is taken whole, and the caller is handed the very bytes received.
    std::string body;
    EXPECT_EQ(FetchConfigFile(server.url("/cnf"), file, {}, {}, &body), 200);
    EXPECT_EQ(body, std::string(65536, 'x'));
    EXPECT_EQ(testing_support::read_all(fs::path(file)), body);
}

// TLS 1.2 and later: a server that speaks only 1.3 is reached as well as one that speaks 1.2.
// With the SSLKEYLOGFILE variable set, as a user's environment may set it for the elevated
// program, no secret is written anywhere.
TEST(ConfigFetch, TlsFromOneTwoUpAndNoKeyLog) {
    TempDir dir;
    const fs::path keylog = dir.path() / "keys.log";
#ifdef _WIN32
    _putenv_s("SSLKEYLOGFILE", keylog.string().c_str());
    SetEnvironmentVariableW(L"SSLKEYLOGFILE", keylog.wstring().c_str());
#else
    setenv("SSLKEYLOGFILE", keylog.c_str(), 1);
#endif
    for (const char* protocols : {"TLSv1.3", "TLSv1.2"}) {
        SCOPED_TRACE(protocols);
        test_server server{"nginx_server.py", {"--tls", "--tls-protocols", protocols}};
        ASSERT_TRUE(server.ok()) << server.failure();
        server.put("cnf", "signed bytes");
        std::string body;
        EXPECT_EQ(FetchConfigFile(server.url("/cnf", true), dir.wide("c.cnf"), server.file("ca").string(), {}, &body),
                  200);
        EXPECT_EQ(body, "signed bytes");
    }
    EXPECT_FALSE(fs::exists(keylog)) << "TLS secrets written to the user's file";
    EXPECT_EQ(std::getenv("SSLKEYLOGFILE"), nullptr);
}

#ifdef _WIN32
// Authenticode of the setup before it runs, with the real WinVerifyTrust on the held package
// and the real launcher. The signed stand-ins and the prefix that trusts their CA come from
// tests/integration/setup_signature_test.sh (elsewhere the test has nothing to check).
TEST_F(InstallWorkflowTest, AuthenticodeOfTheSetupDecidesWhetherItRuns) {
    const char* setups = std::getenv("AU_SIGNED_SETUPS");
    const char* subject = std::getenv("AU_PINNED_SUBJECT");
    const char* sha256 = std::getenv("AU_PINNED_SHA256");
    if (!setups || !subject || !sha256) {
        GTEST_SKIP() << "run by setup_signature_test.sh, which signs the stand-ins";
    }
    std::string sha256_upper = sha256;
    for (char& c : sha256_upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct {
        const char* file;
        std::string pin;
        bool runs;
    } cases[] = {
        {"signed_pinned.exe", subject, true},
        {"signed_pinned.exe", sha256, true},
        {"signed_pinned.exe", sha256_upper, true},
        {"unsigned.exe", subject, false},
        {"signed_other.exe", subject, false},
        {"signed_other.exe", sha256, false},
        {"changed_pinned.exe", subject, false},
        {"changed_pinned.exe", sha256, false},
        {"signed_pinned.exe", "O=Pelio, CN=Someone else", false},
        {"untrusted.exe", subject, false},
        {"no_code_purpose.exe", subject, false},
        {"expired.exe", subject, false},
        // No pin (the demo profile): the signature is not looked at.
        {"unsigned.exe", "", true},
        {"signed_other.exe", "", true},
    };
    const WorkflowEnvironment defaults;
    env.launch = defaults.launch;
    env.readProgress = defaults.readProgress;
    const std::wstring chosen = settings.installDir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with pin \"" + c.pin + "\"");
        package = testing_support::read_all(fs::path(util::utf8_to_wide(setups)) / c.file);
        ASSERT_FALSE(package.empty());
        server.put("pkg.exe", package);
        server.put("pkg2.exe", package);
        serve_config("[config]\nurl1=" + server.url("/pkg.exe") + "\nurl2=" + server.url("/pkg2.exe") +
                     "\nmd5=" + md5_of_package() + "\nver=7.2.1\n");
        settings.installDir = chosen;
        std::error_code ignored;
        fs::remove_all(fs::path(chosen) / "Savrana", ignored);
        env.setupSignerPin = c.pin;
        std::string log;
        env.logLine = [&](const std::string& line) { log += line + "\n"; };
        TestWindow fresh(&settings);
        fresh.on_notice = [](TestWindow& w, const Notice& n) {
            if (n.error && n.state == Downloading) {
                w.RequestCancel();  // the user gives up at the first failure box
            }
        };
        InstallWorkflow(fresh, env);
        EXPECT_EQ(fresh.install_succeeded, c.runs) << log;
        EXPECT_EQ(fs::exists(fs::path(chosen) / "Savrana" / "setup-standin.log"), c.runs) << log;
        if (!c.runs) {
            EXPECT_NE(log.find("Package Error: Authenticode: "), std::string::npos) << log;
            EXPECT_GE(fresh.digest_failures, 3) << "handled as a digest mismatch";
            std::printf("%s refused: %s", c.file, log.substr(0, log.find('\n') + 1).c_str());
        }
    }
}
#endif

TEST(InstallWorkflowNoSettings, ReportsTheFailureAtOnce) {
    struct NoSettings final : IInstallHost {
        InstallSettings* Settings() override { return nullptr; }
        void SetState(InstallState s) override { state = s; }
        void SetErrorFlag(bool e) override { error = e; }
        bool CancelRequested() const override { return false; }
        void RequestCancel() override {}
        void SetPercent(float) override {}
        float Percent() const override { return 0; }
        void SetDownloadFigures(int64_t, int64_t) override {}
        void NotifyStatus() override { ++notices; }
        void OnClose() override {}
        void UpdateManualDownloadLink() override {}
        bool ConfirmProductNotRunning() override { return true; }
        bool ConfirmFolderRetry() override { return false; }
        bool StartingSetup() override { return true; }
        void SetUrl1Copy(const std::string&) override {}
        std::string Xid() const override { return {}; }
        std::string SubFolderName() const override { return {}; }
        void SetHiddenProgress(int) override {}
        void ResetDownloadedSample() override {}
        void ResetLastPercentSample() override {}
        void SetDownloadSucceeded() override {}
        void SetInstallSucceeded() override {}
        void SetVersionProperty(int32_t) override {}
        InstallState state = Idle;
        bool error = false;
        int notices = 0;
    } host;
    EXPECT_EQ(InstallWorkflow(host), 0);
    EXPECT_EQ(host.state, Downloading);
    EXPECT_TRUE(host.error);
    EXPECT_EQ(host.notices, 1);
}

// The configuration's address comes from the program's settings and a server's redirect: a
// file on this machine named by a file:// address must never become the configuration.
TEST(ConfigurationFetch, TakesNothingButHttpAndHttps) {
    TempDir dir;
    const fs::path planted = dir.write("planted.cnf", "planted configuration");
    std::string address = "file://";
#ifdef _WIN32
    address += "/";
#endif
    address += planted.generic_string();
    const std::wstring fetched = dir.wide("fetched.cnf");
    const long code = FetchConfigFile(address, fetched);
    EXPECT_NE(code, 200);
    EXPECT_EQ(testing_support::read_all(fs::path(fetched)).find("planted"), std::string::npos);
}

}  // namespace
