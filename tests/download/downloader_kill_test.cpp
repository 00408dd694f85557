// Resume under real kills: this program starts itself as a child that downloads a large file
// from a throttled server, kills it hard (SIGKILL, TerminateProcess) at random moments and
// starts it again. Each run may fetch only what the side file says is missing plus what the
// workers had in flight, and the final file must be byte-identical.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "download_fixtures.h"
#include "downloader.h"
#include "file_io.h"
#include "segment_store.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::child_process;
using testing_support::fetch_run_log;
using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;

constexpr const char* child_variable = "AU_DOWNLOAD_KILL_CHILD";
constexpr int threads = 4;
constexpr int64_t block = 262144;
constexpr int kills = 30;

util::download_options child_options(const std::string& run) {
    util::download_options o;
    o.thread_count = threads;
    o.block_size = static_cast<int32_t>(block);
    o.progress_interval_ms = 20;
    o.save_interval_ms = 40;  // the default first save after 5 s would make short runs lose everything
    o.timeout_ms = 5000;
    o.headers["X-Run"] = run;
    return o;
}

// In the child: "url|target|run" -> one download_file call, its result as the exit code.
int run_child_if_asked() {
    const char* request = std::getenv(child_variable);
    if (!request) {
        return 0;
    }
    const std::string s = request;
    const auto a = s.find('|');
    const auto b = s.rfind('|');
    std::error_code error;
    const bool ok = util::download_file(s.substr(0, a), util::utf8_to_wide(s.substr(a + 1, b - a - 1)), {},
                                        child_options(s.substr(b + 1)), error);
    std::fflush(stdout);
    std::exit(ok ? 0 : 100 + (error.value() & 0x7f));
}

// Before main: a child never gets to the test runner.
const int child_ran = run_child_if_asked();

// What the next run must fetch according to what is on disk, by the rules the store loads
// progress with.
int64_t missing_bytes(const fs::path& target, int64_t total) {
    std::error_code ec;
    const fs::path temp = target.string() + ".temp";
    if (!fs::exists(temp, ec) || static_cast<int64_t>(fs::file_size(temp, ec)) != total) {
        return total;
    }
    fs::path meta = target.string() + ".meta";
    if (!fs::exists(meta, ec)) {
        meta = target.string() + ".meta.temp";  // an interrupted save is picked up from there
    }
    const std::string data = read_all(meta);
    util::progress_record record;
    if (!util::decode_progress(data.data(), data.size(), record) || record.block_size != block ||
        record.total != total) {
        return total;
    }
    int64_t covered = 0;
    for (const auto& s : record.finished) {
        covered += s.size();
    }
    int64_t listed = covered;
    for (const auto& s : record.in_progress) {
        listed += s.size();
    }
    for (const auto& s : record.pending) {
        listed += s.size();
    }
    return listed == total ? total - covered : total;
}

TEST(DownloadKill, ResumesAfterThirtyHardKills) {
    ASSERT_EQ(child_ran, 0);
    test_server server("fault_server.py");
    ASSERT_TRUE(server.ok()) << server.failure();
    const int64_t size = 64 * 1024 * 1024;
    const std::string body = pattern(static_cast<size_t>(size), 31);
    server.put("big.bin", body);
    // 2 MB/s per request: a segment takes about 130 ms, so kills land in the middle of requests.
    const std::string url = server.url("/big.bin?rate=2000000");
    TempDir dir;
    const fs::path target = dir.path() / "big.bin";
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::uniform_int_distribution<int64_t> progress(64 * 1024, 2 * 1024 * 1024);
    std::uniform_int_distribution<int> extra_ms(0, 150);

    auto settle = [&](const std::string& run) {
        // Requests of a killed child end on the server once it notices the closed connections.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto log = fetch_run_log(server.url(""), run);
        while (log.active != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            log = fetch_run_log(server.url(""), run);
        }
        EXPECT_EQ(log.active, 0) << run;
        return log.bytes;
    };

    for (int i = 0; i <= kills; ++i) {
        const std::string run = "run" + std::to_string(i);
        const int64_t missing = missing_bytes(target, size);
        child_process child(child_variable, url + "|" + target.string() + "|" + run);
        ASSERT_TRUE(child.started());
        if (i < kills) {
            const int64_t wanted = progress(rng);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (child.running() && fetch_run_log(server.url(""), run).bytes < wanted &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(extra_ms(rng)));
            ASSERT_TRUE(child.running()) << run << " ended before its kill, exit code " << child.exit_code();
            child.kill();
        } else {
            ASSERT_TRUE(child.wait(std::chrono::seconds(180))) << "the last run did not finish";
            EXPECT_EQ(child.exit_code(), 0);
        }
        const int64_t fetched = settle(run);
        EXPECT_LE(fetched, missing + threads * block) << run << ": more than what was missing";
        if (i < kills) {
            EXPECT_FALSE(fs::exists(target)) << run << ": a killed run left a target";
        }
    }
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(target)), size);
    EXPECT_TRUE(read_all(target) == body) << "the resumed file differs from the served one";
    EXPECT_FALSE(fs::exists(target.string() + ".temp"));
    EXPECT_FALSE(fs::exists(target.string() + ".meta"));
}

}  // namespace
