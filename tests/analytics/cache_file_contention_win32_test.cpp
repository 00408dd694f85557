/*
 * Starts separate writer processes on one cache file to check that appends are kept apart between
 * processes, which threads in one process would not show. One test lets four writers race and then
 * accounts for each record and byte; the other holds the CacheLock itself and watches a single
 * writer wait for it.
 */
#include <filesystem>
#include <set>

#include "cache_file.h"
#include "cache_lock.h"
#include "collector_win32.h"

namespace {

using namespace analytics_test;

TEST(CacheContention, FourProcessesAppendingAtOnceLoseAndTearNothing) {
    SharedDir dir;
    const std::string cache = dir.file("SV_0F.dat");
    constexpr int kWriters = 4;
    constexpr int kRecords = 1000;
    std::vector<PROCESS_INFORMATION> children;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's arguments are the cache path, its own number and how many records to
        // append.
        std::string line = "\"" + testing_support::wine_path(AU_CACHE_WRITER) + "\" \"" + cache + "\" " +
                           std::to_string(w) + " " + std::to_string(kRecords);
        // CreateProcessA takes the command line as a non-const, zero-terminated buffer, hence the
        // copy.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        children.push_back(pi);
    }
    for (auto& pi : children) {
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 240000), WAIT_OBJECT_0);
        // Starts as a failure, so that a failed query of the exit code cannot pass for success.
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hProcess);
    }

    CAnalyticsFile file;
    ASSERT_TRUE(file.Load(cache));
    ASSERT_EQ(file.frame_count(), static_cast<size_t>(kWriters * kRecords));
    Json::Value records;
    // Asks for one more than expected: 4001 requested and exactly 4000 returned means no surplus
    // record.
    int count = kWriters * kRecords + 1;
    ASSERT_TRUE(file.TakeBatch(records, count));
    ASSERT_EQ(records.size(), static_cast<size_t>(kWriters * kRecords)) << "every frame unscrambles to a record";
    std::set<std::pair<int, int>> seen;
    // The next record number due from each writer; the writers may interleave freely, but each
    // one's own numbers must rise by one.
    std::vector<int> next(kWriters, 0);
    for (const Json::Value& r : records) {
        const int w = r["w"].asInt();
        const int k = r["k"].asInt();
        ASSERT_TRUE(w >= 0 && w < kWriters);
        // The padding is 5, 42, 79 or 116 characters depending on the writer, so a record mixed
        // from two writers would show a wrong length.
        EXPECT_EQ(r["pad"].asString().size(), static_cast<size_t>(w) * 37 + 5);
        EXPECT_EQ(k, next[w]++) << "each writer's records in its own order";
        seen.insert({w, k});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kRecords));
    // Each frame takes its record's compact text plus 4 bytes, so the sum must equal the file
    // size.
    EXPECT_EQ(std::filesystem::file_size(cache), [&] {
        uintmax_t total = 0;
        for (const Json::Value& r : records) {
            total += CompactJson(r).size() + 4;
        }
        return total;
    }()) << "no stray bytes between frames";
}

TEST(CacheLockTest, OwnedLockHoldsOtherProcessesBack) {
    SharedDir dir;
    const std::string cache = dir.file("held.dat");
    CacheLock lock;
    // Taken before the writer starts, so the writer cannot get in first.
    ASSERT_TRUE(lock.Lock());
    std::string line = "\"" + testing_support::wine_path(AU_CACHE_WRITER) + "\" \"" + cache + "\" 0 1";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    // While the lock is held the writer cannot finish; once released it does.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 1500), static_cast<DWORD>(WAIT_TIMEOUT));
    // The waiting writer has not even created the file.
    EXPECT_FALSE(std::filesystem::exists(cache));
    lock.Unlock();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CAnalyticsFile file;
    ASSERT_TRUE(file.Load(cache));
    EXPECT_EQ(file.frame_count(), 1u);
}

}  // namespace
