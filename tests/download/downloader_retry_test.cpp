// download_file against servers that keep failing or go away for a while, with the installer's
// settings (4 threads, a 3000 ms budget): how many requests one call sends, that an outage ends
// with the same code whichever request meets it, and that a download goes on when the server
// is back within the budget.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "files.h"
#include "temp_dir.h"
#include "test_server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::fetch_run_log;
using testing_support::fetch_text;
using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;

constexpr int64_t block = 262144;

util::download_options installer_options(const std::string& run) {
    util::download_options o;
    o.timeout_ms = 3000;
    o.progress_interval_ms = 20;
    o.stall_timeout_s = 5;
    o.headers["X-Run"] = run;
    return o;
}

// A loopback port nothing listens on: bound, never listened on, closed.
int dead_port() {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    const auto s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
#ifdef _WIN32
    int len = sizeof addr;
#else
    socklen_t len = sizeof addr;
#endif
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
    return ntohs(addr.sin_port);
}

class DownloadRetries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.failure(); }

    TempDir dir;
    test_server server{"fault_server.py"};
};

// Every fault for the whole budget of one call, the calls side by side. Each worker pauses
// after every failure, so one call sends at most 9 requests per worker in the budget (the
// pauses of 9 in a row add up to more than 3000 ms) and the probe, where it sent a thousand and
// more, and still ends with the code of the fault. The bounds leave a request per worker for a
// wait loop that notices the end of the budget late on a loaded machine.
TEST_F(DownloadRetries, AFailingServerGetsAFewRequestsPerCall) {
    const struct {
        const char* name;
        const char* query;
        int threads;
        int expected;
        int most_requests;  // the probe included
    } cases[] = {
        {"closes every GET without an answer", "hangup=1", 4, 129, 40},
        {"answers every GET with 500", "get_status=500", 4, 42, 40},
        {"answers every GET with 503", "get_status=503", 4, 161, 40},
        {"answers 429, asking for 2 s between requests", "get_status=429&retry_after=2", 4, 42, 1 + 4 * 3},
        {"closes after the headers of every GET", "drop=0", 4, 129, 40},
        {"cuts every GET after a few bytes", "drop=1000", 4, 129, 40},
        {"one stream: closes every GET", "hangup=1&ranges=0&accept_ranges=absent", 4, 129, 10},
        {"one stream: 502 to every GET", "get_status=502&ranges=0&accept_ranges=absent", 4, 42, 10},
        {"no probe, one stream: 500", "get_status=500", 1, 42, 9},
    };
    const std::string body = pattern(16 * block, 3);
    std::vector<std::thread> calls;
    std::vector<std::error_code> errors(std::size(cases));
    std::vector<int> results(std::size(cases));  // not vector<bool>: the calls write side by side
    for (size_t i = 0; i < std::size(cases); ++i) {
        server.put("f" + std::to_string(i) + ".bin", body);
        calls.emplace_back([&, i] {
            util::download_options o = installer_options("count" + std::to_string(i));
            o.thread_count = cases[i].threads;
            const std::string name = "f" + std::to_string(i) + ".bin";
            results[i] =
                util::download_file(server.url("/" + name + "?" + cases[i].query), dir.wide(name), {}, o, errors[i]);
        });
    }
    for (auto& t : calls) {
        t.join();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_FALSE(results[i]) << c.name;
        EXPECT_EQ(errors[i].value(), c.expected) << c.name << ": " << errors[i].message();
        const int requests = fetch_run_log(server.url(""), "count" + std::to_string(i)).requests;
        EXPECT_LE(requests, c.most_requests) << c.name;
        EXPECT_GE(requests, 2) << c.name << ": the budget is used for retries";
        std::printf("[requests] %s: %d in one call\n", c.name, requests);
    }
}

// A Retry-After beyond the budget: no worker asks again, and the call still ends when the
// budget is over, not when the server said.
TEST_F(DownloadRetries, RetryAfterBeyondTheBudget) {
    server.put("f.bin", pattern(16 * block, 4));
    std::error_code error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(util::download_file(server.url("/f.bin?get_status=503&retry_after=3600"), dir.wide("f.bin"), {},
                                     installer_options("late"), error));
    EXPECT_EQ(error, util::make_error(util::engine_error::service_unavailable));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "not an hour";
    EXPECT_EQ(fetch_run_log(server.url(""), "late").requests, 1 + 4) << "the probe and one GET per worker";
}

// The same outage gives the same code whether the probe meets it (nothing listens from the
// start) or the workers do (the server goes away after the probe), and either way the budget
// is spent on paced retries rather than given up at the first refusal.
TEST_F(DownloadRetries, AnOutageEndsWithTheSameCodeWhereverItIsMet) {
    const std::string body = pattern(16 * block, 5);
    server.put("f.bin", body);
    const int port = dead_port();
    for (const int threads : {4, 1}) {
        std::error_code error;
        const auto start = std::chrono::steady_clock::now();
        util::download_options o = installer_options("dead");
        o.thread_count = threads;
        EXPECT_FALSE(util::download_file("http://127.0.0.1:" + std::to_string(port) + "/f.bin", dir.wide("dead.bin"),
                                         {}, o, error));
        EXPECT_EQ(error, util::make_error(util::engine_error::network_transient)) << threads << " threads";
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
            << threads << " threads: retried within the budget, not given up at once";
    }

    std::atomic<bool> away{false};
    std::error_code error;
    util::download_options o = installer_options("away");
    const bool ok = util::download_file(
        server.url("/f.bin?rate=200000"), dir.wide("away.bin"),
        [&](const util::download_status& s) {
            if (s.downloaded > 0 && !away.exchange(true)) {
                fetch_text(server.url("/__outage?ms=60000"));
            }
            return true;
        },
        o, error);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(away.load());
    EXPECT_EQ(error, util::make_error(util::engine_error::network_transient)) << error.message();
    EXPECT_TRUE(fs::exists(dir.path() / "away.bin.meta")) << "what arrived stays for the next call";
}

// The server goes away for a second in the middle of the download and comes back: the workers
// keep asking at their pace and finish the file.
TEST_F(DownloadRetries, ADownloadGoesOnWhenTheServerComesBack) {
    const std::string body = pattern(16 * block, 6);
    server.put("f.bin", body);
    std::atomic<bool> away{false};
    util::download_options o = installer_options("back");
    o.timeout_ms = 30000;  // the outage, not the budget, is what this case is about
    std::error_code error;
    const bool ok = util::download_file(
        server.url("/f.bin?rate=1000000"), dir.wide("back.bin"),
        [&](const util::download_status& s) {
            if (s.downloaded > 0 && !away.exchange(true)) {
                fetch_text(server.url("/__outage?ms=1000"));
            }
            return true;
        },
        o, error);
    ASSERT_TRUE(ok) << error.message();
    EXPECT_TRUE(away.load());
    EXPECT_TRUE(read_all(dir.path() / "back.bin") == body);
}

// A cancel during the pauses of the probe ends the call at once with the cancel's code.
TEST_F(DownloadRetries, ACancelEndsThePausesOfTheProbe) {
    util::download_options o = installer_options("cancel");
    o.timeout_ms = 60000;
    int asked = 0;
    std::error_code error;
    EXPECT_FALSE(util::download_file(
        "http://127.0.0.1:" + std::to_string(dead_port()) + "/f.bin", dir.wide("c.bin"),
        [&](const util::download_status&) { return ++asked < 3; }, o, error));
    EXPECT_EQ(error, util::make_error(util::engine_error::cancelled));
    EXPECT_EQ(asked, 3);
}

}  // namespace
