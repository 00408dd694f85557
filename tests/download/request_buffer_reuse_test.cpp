// Large blocks (64 KiB and more) come straight from the system and go back to it, so the
// engine keeps them: a session reuses its libcurl receive buffer from transfer to transfer and
// a worker its segment body. These tests count the large blocks that reach the heap (this
// program replaces operator new and hands the request layer a counting heap) and check that
// reused buffers never mix one transfer's bytes into another's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "download_fixtures.h"
#include "downloader.h"
#include "request.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

constexpr size_t large = 64 * 1024;
std::atomic<int> large_blocks{0};

void note(size_t size) {
    if (size >= large) {
        large_blocks.fetch_add(1);
    }
}
void* counted_malloc(size_t size) {
    note(size);
    return std::malloc(size);
}
void* counted_realloc(void* p, size_t size) {
    note(size);
    return std::realloc(p, size);
}
void* counted_calloc(size_t count, size_t size) {
    note(count * size);
    return std::calloc(count, size);
}

// Before main, so before anything initialises libcurl.
const bool heap_counted = [] {
    util::set_request_heap({counted_malloc, std::free, counted_realloc, counted_calloc});
    return true;
}();

}  // namespace

void* operator new(size_t size) {
    note(size);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// The replacement pairs operator new with malloc on purpose; GCC cannot tell that apart from
// a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept {
    ::operator delete(p);
}

namespace {

using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;
using util::request_error;

constexpr int64_t mib = 1024 * 1024;

class BufferReuse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(heap_counted);
        ASSERT_TRUE(server.ok()) << server.failure();
        server.put("f.bin", body);
    }

    // A ranged GET into a response kept from request to request, the way a worker fetches
    // its segments.
    void fetch(util::request_session& s, const std::string& query, int64_t start, int64_t end, util::http_response& r) {
        s.set_url(server.url("/f.bin" + query));
        s.set_range(start, end);
        s.get(r);
    }

    // Compared in place: a copy of the range would itself be a large block.
    bool is_range(const std::string& got, int64_t start, int64_t end) const {
        return body.compare(static_cast<size_t>(start), static_cast<size_t>(end - start + 1), got) == 0;
    }

    const std::string body = pattern(static_cast<size_t>(4 * mib), 3);
    test_server server{"fault_server.py"};
};

TEST_F(BufferReuse, OneSessionKeepsItsReceiveBufferThroughFailedAndRefusedTransfers) {
    util::request_session s;
    s.set_connect_timeout_ms(5000);
    s.set_low_speed_limit(1, 2);
    util::http_response r;
    fetch(s, "", 0, mib - 1, r);
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    const int after_first = large_blocks.load();

    const struct {
        const char* query;
        int64_t start;
        int64_t end;
        request_error error;
        bool range_mismatch;
    } steps[] = {
        {"?drop=300000&fail=1", mib, 2 * mib - 1, request_error::internal_error, false},  // cut short
        {"", mib, 2 * mib - 1, request_error::ok, false},                                 // the same range again, whole
        {"?ranges=0", 0, mib - 1, request_error::request_cancelled, true},                // 200 with everything
        // The server holds the stalled connection far longer than the low-speed rule needs (libcurl
        // averages over its last 5 s, so the rule fires about 7 s after the burst).
        {"?stall=100000&fail=1&stall_s=60", 2 * mib, 3 * mib - 1, request_error::operation_timedout, false},
        {"", 3 * mib + 5, 4 * mib - 1, request_error::ok, false},
    };
    for (const auto& step : steps) {
        fetch(s, step.query, step.start, step.end, r);
        EXPECT_EQ(r.error.code, step.error) << step.query << ": " << r.error.message;
        EXPECT_EQ(r.range_mismatch, step.range_mismatch) << step.query;
        if (step.error == request_error::ok) {
            EXPECT_EQ(r.status_code, 206) << step.query;
            EXPECT_TRUE(r.error.message.empty()) << step.query << ": " << r.error.message;
            EXPECT_TRUE(is_range(r.text, step.start, step.end))
                << step.query << ": " << r.text.size() << " bytes, not the range's";
        } else if (step.range_mismatch) {
            EXPECT_TRUE(r.text.empty()) << step.query << ": a refused body is not kept";
        }
    }
    EXPECT_EQ(large_blocks.load(), after_first) << "a transfer on a used session took a new large block";
}

TEST_F(BufferReuse, ConcurrentSessionsNeverShareAReceiveBuffer) {
    // More sessions than the request layer keeps buffers for: the rest take ordinary blocks.
    constexpr int sessions = 20;
    constexpr int transfers = 3;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < sessions; ++t) {
        threads.emplace_back([&, t] {
            util::request_session s;
            s.set_connect_timeout_ms(10000);
            util::http_response r;
            for (int i = 0; i < transfers; ++i) {
                const int64_t start = ((t * transfers + i) * 131071) % (3 * mib);
                const int64_t end = start + 700 * 1024 - 1;
                fetch(s, "", start, end, r);
                if (r.error.code != request_error::ok || !is_range(r.text, start, end)) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0) << "transfers with bytes that are not their range's";
}

TEST_F(BufferReuse, SegmentedDownloadTakesLargeBlocksPerWorkerNotPerSegment) {
    // The default 256 KiB segments, 16 of them, over 4 workers.
    TempDir dir;
    util::download_options o;
    o.timeout_ms = 5000;
    o.progress_interval_ms = 20;
    const int before = large_blocks.load();
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin"), dir.wide("out.bin"), {}, o, error)) << error.message();
    const int taken = large_blocks.load() - before;
    EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
    // Per worker at most its body and its receive buffer (earlier tests may have left buffers
    // for reuse); per segment nothing.
    EXPECT_LE(taken, 2 * o.thread_count) << "large blocks for " << body.size() / o.block_size << " segments";
}

}  // namespace
