// download_file against the scriptable fault server: how each kind of answer and failure
// ends, which mode was used (seen in the server's request log), and that the target is either
// the exact body or absent.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "segment_store.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fetch_log;
using testing_support::fetch_run_log;
using testing_support::pattern;
using testing_support::read_all;
using testing_support::run_log;
using testing_support::TempDir;
using testing_support::test_server;

constexpr int64_t block = 262144;

class DownloadFaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.failure(); }

    static util::download_options quick() {
        util::download_options o;
        o.timeout_ms = 3000;
        o.progress_interval_ms = 20;
        o.stall_timeout_s = 1;
        return o;
    }

    bool fetch(const std::string& path, const util::download_options& o, std::error_code& error,
               const util::progress_callback& cb = {}, const std::string& name = "out.bin") {
        return util::download_file(server.url(path), dir.wide(name), cb, o, error);
    }

    fs::path out(const std::string& name = "out.bin") const { return dir.path() / name; }

    TempDir dir;
    test_server server{"fault_server.py"};
};

TEST_F(DownloadFaults, ProbeReadsSizeAndRangeSupport) {
    server.put("f.bin", pattern(1000));
    const struct {
        const char* path;
        int64_t length;
        const char* accept_ranges;
    } cases[] = {
        {"/f.bin", 1000, " bytes\r\n"},                             // 206 with the header, as received
        {"/f.bin?accept_ranges=absent", 1000, "bytes"},             // a bare 206 still means ranges
        {"/f.bin?accept_ranges=none&ranges=0", 1000, " none\r\n"},  // the value is not looked at
        {"/f.bin?accept_ranges=absent&ranges=0", 1000, ""},         // 200 without the header
        {"/redirect/3/f.bin", 1000, " bytes\r\n"},
        {"/missing.bin", -1, ""},  // an answer, but no size
        {"/f.bin?head_status=503", -1, ""},
    };
    for (const auto& c : cases) {
        util::probe_result result;
        std::error_code error = util::make_error(99);
        EXPECT_TRUE(util::probe_server(server.url(c.path), quick(), 3000, result, error)) << c.path;
        EXPECT_FALSE(error) << c.path;
        EXPECT_EQ(result.content_length, c.length) << c.path;
        EXPECT_EQ(result.accept_ranges, c.accept_ranges) << c.path;
        EXPECT_NE(result.raw_headers.find("HTTP/1.1"), std::string::npos) << c.path;
    }

    util::probe_result result;
    std::error_code error;
    EXPECT_FALSE(util::probe_server(server.url("/loop/f.bin"), quick(), 3000, result, error));
    EXPECT_EQ(error, util::make_error(util::engine_error::failed));
}

struct outcome_case {
    const char* name;
    int64_t size;
    const char* query;
    int threads;
    int expected;     // engine error value, 0 for success
    int ranged_gets;  // GETs with a Range header the server saw; -1: at least one
    int plain_gets;   // GETs without one; -1: any number
};

TEST_F(DownloadFaults, ModesAndOutcomes) {
    const outcome_case cases[] = {
        {"one byte over a block is segmented", block + 1, "", 4, 0, 2, 0},
        {"exactly a block is one stream", block, "", 4, 0, 0, 1},
        {"a single byte", 1, "", 4, 0, 0, 1},
        {"zero-length body", 0, "", 4, 0, 0, 1},
        {"zero-length body, no probe", 0, "", 1, 0, 0, 1},
        {"zero-length body announced by a 200 probe", 0, "ranges=0", 4, 0, 0, 1},
        {"the probe's Content-Range total is the size, one stream", 5000, "head_end=999", 4, 0, 0, 1},
        {"the probe's Content-Range total is the size, segmented", 3 * block + 5, "head_end=999", 4, 0, 4, 0},
        {"a ranged answer that ends early is refused: one stream", 3 * block, "short=1000", 4, 0, -1, 1},
        {"a ranged answer naming another total is refused: one stream", 3 * block, "total=99999999", 4, 0, -1, 1},
        {"206 without Accept-Ranges is range support", 3 * block, "accept_ranges=absent", 4, 0, 3, 0},
        {"thread count 1 streams a large file", 3 * block + 5, "", 1, 0, 0, 1},
        {"no Range support announced: one stream", 3 * block, "ranges=0&accept_ranges=absent", 4, 0, 0, 1},
        {"Accept-Ranges none and Range ignored: falls back to one stream", 4 * block + 5, "ranges=0&accept_ranges=none",
         4, 0, -1, 1},
        {"no size announced", 3 * block, "nolength=1&ranges=0", 4, 0, 0, 1},
        {"no Content-Length, the probe's Content-Range total: segmented", 3 * block, "nolength=1", 4, 0, 3, 0},
        {"404 after the probe, segmented", 3 * block, "get_status=404", 4, 97, -1, 0},
        {"404 after the probe, one stream", 1000, "get_status=404", 4, 97, 0, 1},
        {"503 after the probe", 3 * block, "get_status=503", 4, 161, -1, 0},
        {"redirect chain", 3 * block, "", 4, 0, 3, 0},
        {"dropped connections are retried", 8 * block, "drop=100000&fail=3", 4, 0, -1, 0},
        {"a stalled connection is abandoned", 3 * block, "stall=0&fail=1&stall_s=5", 4, 0, -1, 0},
        {"one stream restarts after a drop, without a second copy", 4 * block,
         "ranges=0&accept_ranges=absent&drop=300000&fail=1", 4, 0, 0, 2},
        {"every segment dropped: transient failure after the budget", 3 * block, "drop=1000", 4, 129, -1, 0},
        {"every segment refused: HTTP error after the budget", 3 * block, "get_status=416", 4, 42, -1, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "c" + std::to_string(index++) + ".bin";
        const std::string body = pattern(static_cast<size_t>(c.size), static_cast<uint32_t>(index));
        server.put(name, body);
        std::string path = "/" + name + (c.query[0] ? "?" : "") + c.query;
        if (std::string(c.name) == "redirect chain") {
            path = "/redirect/5" + path;
        }
        util::download_options o = quick();
        o.thread_count = c.threads;
        if (c.expected == 129 || c.expected == 42) {
            o.timeout_ms = 500;
        }
        std::error_code error;
        const bool ok = fetch(path, o, error, {}, name);
        EXPECT_EQ(ok, c.expected == 0) << c.name;
        EXPECT_EQ(error.value(), c.expected) << c.name << ": " << error.message();
        if (c.expected == 0) {
            EXPECT_TRUE(read_all(out(name)) == body) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(out(name))) << c.name << ": no target after a failure";
        }
        int heads = 0;
        int ranged = 0;
        int plain = 0;
        const std::string log = fetch_log(server.url(""));
        for (const auto& r : testing_support::parse_log(log)) {
            if (r.path != "/" + name && r.path != "/redirect/0/" + name) {
                continue;
            }
            heads += r.method == "HEAD";
            ranged += r.method == "GET" && r.range != "-";
            plain += r.method == "GET" && r.range == "-";
        }
        EXPECT_EQ(heads, c.threads > 1 ? 1 : 0) << c.name << "\n" << log;
        if (c.ranged_gets >= 0) {
            EXPECT_EQ(ranged, c.ranged_gets) << c.name << "\n" << log;
        } else {
            EXPECT_GE(ranged, 1) << c.name << "\n" << log;
        }
        if (c.plain_gets >= 0) {
            EXPECT_EQ(plain, c.plain_gets) << c.name << "\n" << log;
        }
    }
}

// A ranged answer that brings none of the bytes asked for ends its worker with an error; with
// every answer empty the call ends after one request per worker instead of asking again.
TEST_F(DownloadFaults, AnswersWithoutBytesEndTheCall) {
    const struct {
        const char* query;
        int expected;
        int max_requests;  // the probe included; 0: not counted
    } cases[] = {
        {"empty=zero", 3, 5},                              // 206, the right Content-Range, Content-Length 0
        {"empty=close", 3, 5},                             // 206, no length, closed right after the headers
        {"empty=zero&fail=1", 0, 0},                       // one empty answer: the other workers finish the file
        {"empty=close&fail=2", 0, 0}, {"drop=0", 129, 0},  // closed right after headers that announced a length
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "e" + std::to_string(index++) + ".bin";
        const std::string body = pattern(8 * block, static_cast<uint32_t>(index));
        server.put(name, body);
        util::download_options o = quick();
        o.headers["X-Run"] = name;
        if (c.expected == 129) {
            o.timeout_ms = 500;  // a transport failure is retried within the budget
        }
        int calls = 0;
        std::error_code error;
        // Only a bound for the old behaviour, which asked again for ever.
        const bool ok = fetch(
            "/" + name + "?" + c.query, o, error, [&](const util::download_status&) { return ++calls < 500; }, name);
        EXPECT_EQ(ok, c.expected == 0) << c.query;
        EXPECT_EQ(error.value(), c.expected) << c.query << ": " << error.message();
        if (c.expected == 0) {
            EXPECT_TRUE(read_all(out(name)) == body) << c.query;
        } else {
            EXPECT_FALSE(fs::exists(out(name))) << c.query;
            if (c.max_requests > 0) {
                EXPECT_LE(fetch_run_log(server.url(""), name).requests, c.max_requests)
                    << c.query << ": the probe and one request per worker";
            }
        }
    }
}

TEST_F(DownloadFaults, RefusedBlockSizeFailsAtOnceAndKeepsTheResumeFiles) {
    server.put("f.bin", pattern(16 * block, 12));
    std::error_code error;
    EXPECT_FALSE(fetch("/f.bin?rate=4000000", quick(), error, [](const util::download_status&) { return false; }));
    ASSERT_TRUE(fs::exists(out("out.bin.meta")));
    const std::string temp = read_all(out("out.bin.temp"));
    const std::string meta = read_all(out("out.bin.meta"));
    for (const int32_t size : {0, -1, INT32_MIN}) {
        util::download_options o = quick();
        o.block_size = size;
        o.headers["X-Run"] = "block" + std::to_string(size);
        error.clear();
        EXPECT_FALSE(fetch("/f.bin", o, error)) << size;
        EXPECT_EQ(error, util::make_error(util::engine_error::failed)) << size;
        EXPECT_EQ(fetch_run_log(server.url(""), o.headers["X-Run"]).requests, 0) << size << ": nothing was asked";
        EXPECT_TRUE(read_all(out("out.bin.temp")) == temp) << size;
        EXPECT_TRUE(read_all(out("out.bin.meta")) == meta) << size << ": the side file is kept for a resume";
    }
}

// A server that cuts its ranges short is refused and the file taken in one stream; the files
// of the download an earlier call left (from the other address, say) are replaced only when
// that stream has bytes to write, so a stream that fails first leaves them to be resumed.
TEST_F(DownloadFaults, ACutRangeKeepsTheResumeFilesUntilTheStreamHasBytes) {
    const std::string body = pattern(16 * block, 15);
    server.put("f.bin", body);
    std::error_code error;
    int calls = 0;
    EXPECT_FALSE(fetch("/f.bin?rate=2000000", quick(), error,
                       [&](const util::download_status& s) { return ++calls < 3 || s.downloaded == 0; }));
    ASSERT_TRUE(fs::exists(out("out.bin.meta")));
    const std::string temp = read_all(out("out.bin.temp"));
    const std::string meta = read_all(out("out.bin.meta"));

    util::download_options o = quick();
    o.headers["X-Run"] = "cut";
    error.clear();
    EXPECT_FALSE(fetch("/f.bin?short=1000&plain_status=503", o, error));
    EXPECT_EQ(error, util::make_error(util::engine_error::service_unavailable));
    EXPECT_TRUE(read_all(out("out.bin.temp")) == temp) << "the earlier download's bytes are gone";
    EXPECT_TRUE(read_all(out("out.bin.meta")) == meta);

    // The next call resumes them: fewer bytes than the file are asked for.
    o.headers["X-Run"] = "resume";
    error.clear();
    ASSERT_TRUE(fetch("/f.bin", o, error)) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
    EXPECT_LT(fetch_run_log(server.url(""), "resume").bytes, static_cast<int64_t>(body.size()));

    // With a stream that works, the cut ranges still end in the whole file.
    error.clear();
    EXPECT_TRUE(fetch("/f.bin?short=1000", quick(), error, {}, "whole.bin")) << error.message();
    EXPECT_TRUE(read_all(out("whole.bin")) == body);
}

// One stream (one thread) uses no block size of the caller's: the same sizes download the file.
TEST_F(DownloadFaults, OneStreamCallsTakeAnyBlockSize) {
    const std::string body = pattern(4 * block, 14);
    server.put("s.bin", body);
    for (const int32_t size : {0, -1, INT32_MIN}) {
        util::download_options o = quick();
        o.thread_count = 1;
        o.block_size = size;
        std::error_code error;
        const std::string name = "s" + std::to_string(size) + ".bin";
        EXPECT_TRUE(fetch("/s.bin", o, error, {}, name)) << size << ": " << error.message();
        EXPECT_TRUE(read_all(out(name)) == body) << size;
    }
}

// A worker's error is never cleared by a later success: once every worker has failed once,
// the rule for workers that all failed ends the call when the budget has passed, although the
// bytes are still coming. The files stay for the next call, which resumes.
TEST_F(DownloadFaults, IsolatedFailuresOfEveryWorkerEndTheCallAfterTheBudget) {
    const std::string body = pattern(16 * block, 13);
    server.put("f.bin", body);
    util::download_options o = quick();
    o.timeout_ms = 500;
    o.headers["X-Run"] = "isolated";
    std::error_code error;
    // Each worker's first answer is a 500; the rest arrive at 1 MB/s per connection, so that
    // the file takes about a second.
    EXPECT_FALSE(fetch("/f.bin?conn_status=500&rate=1000000", o, error));
    EXPECT_EQ(error, util::make_error(util::engine_error::http_error));
    int failed = 0;
    int served = 0;
    for (const auto& r : testing_support::parse_log(fetch_log(server.url("")))) {
        failed += r.method == "GET" && r.status == 500;
        served += r.method == "GET" && r.status == 206 && r.bytes > 0;
    }
    EXPECT_EQ(failed, o.thread_count) << "one failure per worker";
    EXPECT_GE(served, 1) << "bytes were arriving when the rule ended the call";
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(fs::exists(out("out.bin.meta")));

    ASSERT_TRUE(fetch("/f.bin", quick(), error)) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
}

TEST_F(DownloadFaults, ExistingTargetIsReplaced) {
    const std::string body = pattern(3 * block + 11, 3);
    server.put("f.bin", body);
    std::ofstream(out(), std::ios::binary)
        << "an older, longer file that must go entirely" << std::string(5 * block, 'x');
    std::error_code error;
    ASSERT_TRUE(fetch("/f.bin", quick(), error)) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
    EXPECT_FALSE(fs::exists(out("out.bin.temp")));
    EXPECT_FALSE(fs::exists(out("out.bin.meta")));
}

TEST_F(DownloadFaults, LeftoverTemporaryFileOfTheWrongSizeIsRefilled) {
    const std::string body = pattern(5 * block + 3, 4);
    server.put("f.bin", body);
    std::ofstream(out("out.bin.temp"), std::ios::binary) << std::string(12345, 'z');
    std::ofstream(out("out.bin.meta"), std::ios::binary) << "not a side file";
    std::error_code error;
    ASSERT_TRUE(fetch("/f.bin", quick(), error)) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
}

TEST_F(DownloadFaults, PreSizedTemporaryFileWithoutSideFileStartsAfresh) {
    // What a process killed between pre-sizing and its first save leaves behind.
    const std::string body = pattern(5 * block + 3, 5);
    server.put("f.bin", body);
    std::ofstream(out("out.bin.temp"), std::ios::binary) << std::string(body.size(), 'z');
    std::error_code error;
    ASSERT_TRUE(fetch("/f.bin", quick(), error)) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
}

TEST_F(DownloadFaults, StagedSideFileOfAnInterruptedSaveIsUsed) {
    // Killed between a save's removal of the old side file and the move of the new one.
    const std::string body = pattern(6 * block, 6);
    server.put("f.bin", body);
    std::ofstream(out("out.bin.temp"), std::ios::binary) << body.substr(0, 2 * block) << std::string(4 * block, 'z');
    util::progress_record staged;
    staged.block_size = block;
    staged.total = 6 * block;
    staged.downloaded = 2 * block;
    staged.finished.insert(util::segment(0, 2 * block - 1, 2 * block - 1, util::segment_written));
    for (int64_t k = 2; k < 6; ++k) {
        staged.pending.insert(util::segment(k * block, (k + 1) * block - 1));
    }
    std::ofstream(out("out.bin.meta.temp"), std::ios::binary) << util::encode_progress(staged);
    util::download_options o = quick();
    o.headers["X-Run"] = "staged";
    std::error_code error;
    ASSERT_TRUE(fetch("/f.bin", o, error)) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
    EXPECT_EQ(fetch_run_log(server.url(""), "staged").bytes, 4 * block) << "the staged progress was used";
}

TEST_F(DownloadFaults, CancelOnTheFirstCallbackThenResume) {
    const int64_t size = 24 * block;
    const std::string body = pattern(static_cast<size_t>(size), 7);
    server.put("f.bin", body);
    util::download_options o = quick();
    o.headers["X-Run"] = "first";
    int calls = 0;
    std::error_code error;
    EXPECT_FALSE(fetch("/f.bin?rate=4000000", o, error, [&](const util::download_status& s) {
        EXPECT_EQ(s.total, size);
        ++calls;
        return false;
    }));
    EXPECT_EQ(error, util::make_error(util::engine_error::cancelled));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(fs::exists(out("out.bin.temp")));
    EXPECT_TRUE(fs::exists(out("out.bin.meta"))) << "the side file is there for the resume";
    // The server counts a cut-short request once it has noticed the closed connection.
    run_log first_run = fetch_run_log(server.url(""), "first");
    for (int i = 0; i < 500 && first_run.active != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first_run = fetch_run_log(server.url(""), "first");
    }
    const int64_t first = first_run.bytes;
    EXPECT_LE(first, 4 * block) << "the workers stop, with the requests in flight";

    o.headers["X-Run"] = "second";
    std::vector<util::download_status> seen;
    ASSERT_TRUE(fetch("/f.bin?rate=4000000", o, error, [&](const util::download_status& s) {
        seen.push_back(s);
        return true;
    })) << error.message();
    EXPECT_TRUE(read_all(out()) == body);
    // The requests in flight were cut short: what they had received is kept, what was still on
    // its way is fetched again, at most one segment per worker.
    const int64_t second = fetch_run_log(server.url(""), "second").bytes;
    EXPECT_GE(second, size - first);
    EXPECT_LE(second, size - first + 4 * block) << "only what was missing";
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_LE(seen[i - 1].downloaded, seen[i].downloaded);
        EXPECT_LE(seen[i].downloaded, size);
    }
    EXPECT_FALSE(fs::exists(out("out.bin.temp")));
    EXPECT_FALSE(fs::exists(out("out.bin.meta")));
}

TEST_F(DownloadFaults, ResumeWithAnotherBlockSizeOrAChangedFileStartsOver) {
    const std::string v1 = pattern(16 * block, 8);
    server.put("f.bin", v1);
    util::download_options o = quick();
    std::error_code error;
    auto cancel_soon = [](const util::download_status&) { return false; };
    EXPECT_FALSE(fetch("/f.bin?rate=4000000", o, error, cancel_soon));
    ASSERT_TRUE(fs::exists(out("out.bin.meta")));

    o.block_size = static_cast<int32_t>(block / 2);
    o.headers["X-Run"] = "other-block";
    ASSERT_TRUE(fetch("/f.bin", o, error)) << error.message();
    EXPECT_TRUE(read_all(out()) == v1);
    EXPECT_EQ(fetch_run_log(server.url(""), "other-block").bytes, static_cast<int64_t>(v1.size()));

    // The file changes size on the server between an interrupted call and the next one.
    o = quick();
    EXPECT_FALSE(fetch("/f.bin?rate=4000000", o, error, cancel_soon));
    const std::string v2 = pattern(9 * block + 77, 9);
    server.put("f.bin", v2);
    ASSERT_TRUE(fetch("/f.bin", o, error)) << error.message();
    EXPECT_TRUE(read_all(out()) == v2);
}

TEST_F(DownloadFaults, SingleStreamCancelAndTotals) {
    const std::string body = pattern(3 * block, 10);
    server.put("f.bin", body);
    util::download_options o = quick();
    o.thread_count = 1;
    std::error_code error;
    int64_t last_total = -1;
    int64_t last_now = -1;
    ASSERT_TRUE(fetch("/f.bin", o, error, [&](const util::download_status& s) {
        last_total = s.total;
        last_now = s.downloaded;
        return true;
    })) << error.message();
    EXPECT_EQ(last_total, static_cast<int64_t>(body.size())) << "the transfer layer's expected size";
    EXPECT_EQ(last_now, static_cast<int64_t>(body.size()));

    fs::remove(out());
    EXPECT_FALSE(fetch("/f.bin?rate=1000000", o, error, [](const util::download_status&) { return false; }));
    EXPECT_EQ(error, util::make_error(util::engine_error::cancelled));
    EXPECT_FALSE(fs::exists(out()));
}

}  // namespace
