// A process that writes through the store is killed with SIGKILL at random moments and the
// download resumed from what it left on disk. After every kill each range the side file
// calls finished already holds the right bytes, the resume fetches exactly the rest, and the
// last run's target is the exact body.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "segment_store_support.h"

namespace {

namespace fs = std::filesystem;
using store_test::body;
using testing_support::read_all;
using testing_support::TempDir;
using util::segment;
using util::segment_store;

constexpr int64_t kTotal = 6 * 1048576 + 4321;
constexpr int64_t kBlock = 65536;
constexpr int kThreads = 4;

// The child: workers write in small pieces while its main thread keeps saving progress.
[[noreturn]] void child_download(const std::wstring& target) {
    segment_store store;
    std::error_code error;
    if (!store.set_size(kTotal, kBlock) || !store.open(target, error)) {
        _exit(2);
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w) {
        workers.emplace_back([&] {
            segment seg;
            std::error_code e;
            while (store.take(seg)) {
                while (seg.pos <= seg.end) {
                    const int64_t n = std::min<int64_t>(512, seg.end - seg.pos + 1);
                    const std::string bytes = body(seg.pos, n);
                    if (!store.write(seg, bytes.data(), n, e)) {
                        failed = true;
                        break;
                    }
                }
                store.release(seg);
            }
        });
    }
    std::error_code e;
    while (!store.is_complete() && !failed) {
        store.save_progress(e);
    }
    for (auto& t : workers) {
        t.join();
    }
    _exit(!failed && store.close(true, error) ? 0 : 3);
}

util::progress_record read_side(const fs::path& path) {
    util::progress_record record;
    const std::string bytes = read_all(path);
    util::decode_progress(bytes.data(), bytes.size(), record);
    return record;
}

TEST(SegmentStoreKill, ResumesAfterEveryKillWithoutTrustingUnwrittenBytes) {
    TempDir dir;
    const std::wstring target = dir.wide("package.exe");
    const fs::path side = dir.path() / "package.exe.meta";
    const fs::path temp = dir.path() / "package.exe.temp";
    std::mt19937 random(std::random_device{}());
    const std::string expected = body(0, kTotal);
    int kills = 0;
    for (int run = 0; run < 40 && !fs::exists(dir.path() / "package.exe"); ++run) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            child_download(target);
        }
        // Kill once the saved progress has moved past a random point of what this run does,
        // or at once now and then, before any save.
        const auto before = read_side(side).finished;
        int64_t start_bytes = 0;
        for (const auto& s : before) {
            start_bytes += s.size();
        }
        const int64_t threshold = start_bytes + static_cast<int64_t>(random() % (kTotal / 3));
        // The first run is always killed: on a busy machine the child may otherwise finish
        // before the parent has looked once.
        const bool at_once = run == 0 || random() % 8 == 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool exited = false;
        while (!at_once && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            int64_t saved = 0;
            for (const auto& s : read_side(side).finished) {
                saved += s.size();
            }
            if (saved >= threshold) {
                break;
            }
            std::this_thread::yield();
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ++kills;
        }
        if (exited) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
            break;
        }
        // What the side file calls finished must already be on disk.
        if (fs::exists(side) && fs::exists(temp) && static_cast<int64_t>(fs::file_size(temp)) == kTotal) {
            const std::string on_disk = read_all(temp);
            for (const auto& s : read_side(side).finished) {
                ASSERT_EQ(on_disk.compare(static_cast<size_t>(s.start), static_cast<size_t>(s.size()), expected,
                                          static_cast<size_t>(s.start), static_cast<size_t>(s.size())),
                          0)
                    << "run " << run << ": finished range [" << s.start << ", " << s.end << "] is not on disk";
            }
        }
    }
    EXPECT_GT(kills, 0);
    testing::Test::RecordProperty("kills", kills);
    // A last run without a kill finishes the file from what the kills left.
    if (!fs::exists(dir.path() / "package.exe")) {
        segment_store store;
        std::error_code error;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error)) << error.message();
        const int64_t recorded = store.downloaded.load();
        EXPECT_EQ(store_test::drain(store), kTotal - recorded) << "only what was not recorded is fetched";
        ASSERT_TRUE(store.close(true, error)) << error.message();
    }
    EXPECT_TRUE(read_all(dir.path() / "package.exe") == expected) << "target differs from the body";
    EXPECT_FALSE(fs::exists(side));
    EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
