// The rewrite of the cache after a delivery, when the disk refuses part of it: a process file
// size limit makes the writes fail part-way, as a full disk or a kill would leave them.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "cache_file.h"
#include "cache_lock.h"
#include "temp_dir.h"

namespace {

using testing_support::read_all;
using testing_support::TempDir;

// Lowers the file size limit for its lifetime; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// The lock stands for a machine-wide one: a lock file of the test's own (in TMPDIR) for the
// test's duration, so that holding it does not hold back the other tests that run meanwhile.
class LockFolder {
public:
    explicit LockFolder(const std::filesystem::path& folder) {
        const char* saved = std::getenv("TMPDIR");
        had_ = saved != nullptr;
        saved_ = had_ ? saved : "";
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~LockFolder() {
        if (had_) {
            setenv("TMPDIR", saved_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

TEST(CacheRewrite, AFailedRewriteLeavesEveryUndeliveredRecordInTheFile) {
    TempDir dir;
    const std::string path = (dir.path() / "cache.dat").string();
    CAnalyticsFile writer;
    for (int k = 0; k < 40; ++k) {
        Json::Value record(Json::objectValue);
        record["k"] = k;
        record["pad"] = std::string(100, 'p');
        ASSERT_TRUE(writer.AppendRecord(path, record));
    }
    const std::string before = read_all(path);

    CAnalyticsFile reader;
    ASSERT_TRUE(reader.Load(path));
    Json::Value batch;
    int count = 1;
    ASSERT_TRUE(reader.TakeBatch(batch, count));
    {
        FileSizeLimit limit(1024);  // far less than the 39 records that remain
        EXPECT_FALSE(reader.Finish(path));
    }
    const std::string after = read_all(path);
    EXPECT_TRUE(after == before) << "the records not delivered are all still there: " << after.size() << " of "
                                 << before.size() << " bytes left";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "cache.dat") << "no partial side file is left";
    }
}

TEST(CacheAppend, AWriterThatCannotHaveTheLockKeepsItsRecordForTheNextAppend) {
    TempDir dir;
    // The lock stands for a machine-wide one: a lock of this test's own, so that holding it
    // does not hold back the other tests that run at the same time.
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string path = (dir.path() / "cache.dat").string();
    CAnalyticsFile writer;
    {
        CacheLock held;  // another process delivering, say
        ASSERT_TRUE(held.Lock());
        EXPECT_FALSE(writer.AppendTextRecord(path, "{\"k\":1}\n")) << "gives up after its bound";
        EXPECT_EQ(writer.pending_count(), 1u);
    }
    ASSERT_TRUE(writer.AppendTextRecord(path, "{\"k\":2}\n"));
    EXPECT_EQ(writer.pending_count(), 0u);
    CAnalyticsFile reader;
    ASSERT_TRUE(reader.Load(path));
    Json::Value batch;
    int count = 10;
    ASSERT_TRUE(reader.TakeBatch(batch, count));
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["k"].asInt(), 1) << "the kept record first, in its order";
    EXPECT_EQ(batch[1]["k"].asInt(), 2);

    // A writer that ends with a record still waiting writes it on its way out.
    {
        CAnalyticsFile leaving;
        CacheLock held;
        ASSERT_TRUE(held.Lock());
        EXPECT_FALSE(leaving.AppendTextRecord(path, "{\"k\":3}\n"));
        held.Unlock();
    }
    ASSERT_TRUE(reader.Load(path));
    EXPECT_EQ(reader.frame_count(), 3u);
}

// The lock is still held by another writer when a program ends with a record waiting: the
// record is not dropped but left beside the cache, and the next holder of the lock (the next
// append here; the agent's delivery likewise) takes it in.
TEST(CacheAppend, ARecordStillWaitingAtTheEndIsLeftForTheNextHolderOfTheLock) {
    TempDir dir("/tmp");
    const LockFolder lock_folder(dir.path());
    const std::string path = (dir.path() / "cache.dat").string();
    {
        CacheLock held;  // a delivery that outlasts this program
        ASSERT_TRUE(held.Lock());
        CAnalyticsFile leaving;
        EXPECT_FALSE(leaving.AppendTextRecord(path, "{\"k\":1}\n"));
        EXPECT_EQ(leaving.pending_count(), 1u);
    }  // the program ends while the lock is still held
    EXPECT_FALSE(std::filesystem::exists(path)) << "written to the cache without the lock";

    CAnalyticsFile next;
    ASSERT_TRUE(next.AppendTextRecord(path, "{\"k\":2}\n"));
    CAnalyticsFile reader;
    ASSERT_TRUE(reader.Load(path));
    Json::Value batch;
    int count = 10;
    ASSERT_TRUE(reader.TakeBatch(batch, count));
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["k"].asInt(), 1);
    EXPECT_EQ(batch[1]["k"].asInt(), 2);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "cache.dat" || name.find(".lock") != std::string::npos) << name << " left";
    }
}

// A lock that cannot be opened at all (on Windows: another object holds the mutex's name)
// never stops an append: the record is written at once.
TEST(CacheAppend, ALockThatCannotBeOpenedDoesNotStopTheAppend) {
    TempDir dir("/tmp");
    const LockFolder lock_folder(dir.path());
    // A folder where the lock's file would be: it can be neither opened nor made.
    std::string name = kCacheMutexName;
    for (char& c : name) {
        c = c == '/' || c == '{' || c == '}' ? '_' : c;
    }
    std::filesystem::create_directory(dir.path() / (name + ".lock"));
    const std::string path = (dir.path() / "cache.dat").string();
    {
        CacheLock probe;
        ASSERT_FALSE(probe.Lock());
        ASSERT_TRUE(probe.Unavailable());
    }
    CAnalyticsFile writer;
    EXPECT_TRUE(writer.AppendTextRecord(path, "{\"k\":1}\n"));
    EXPECT_EQ(writer.pending_count(), 0u);
    CAnalyticsFile reader;
    ASSERT_TRUE(reader.Load(path));
    EXPECT_EQ(reader.frame_count(), 1u);
}

}  // namespace
