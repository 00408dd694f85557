// The cache lock's name held by another kind of object, so that the mutex can be neither
// opened nor made: appends and the setting-aside of the cache go on without it, and nothing is
// held back. Every process of a Wine session shares that namespace, so these cases run only in
// a prefix copy of their own (tests/system/private_prefix.sh cache-lock).
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "analytics_fixture_win32.h"
#include "cache_file.h"
#include "cache_lock.h"

namespace {

using namespace analytics_test;

class SquattedLock : public ClientFixture {
protected:
    void SetUp() override {
        if (std::getenv("AU_PRIVATE_PREFIX") == nullptr) {
            GTEST_SKIP() << "only in a prefix of its own";
        }
        squatter_ = CreateEventA(nullptr, TRUE, FALSE, kCacheMutexName);
        ASSERT_NE(squatter_, nullptr);
        CacheLock probe;
        ASSERT_FALSE(probe.Lock(100));
        ASSERT_TRUE(probe.Unavailable());
    }
    void TearDown() override {
        if (squatter_ != nullptr) {
            CloseHandle(squatter_);
        }
    }
    HANDLE squatter_ = nullptr;
};

TEST_F(SquattedLock, AppendsAreWrittenAtOnce) {
    CAnalyticsFile writer;
    EXPECT_TRUE(writer.AppendTextRecord(cache, "{\"k\":1}\n"));
    EXPECT_EQ(writer.pending_count(), 0u);
    CAnalyticsFile reader;
    ASSERT_TRUE(reader.Load(cache));
    EXPECT_EQ(reader.frame_count(), 1u);
}

TEST_F(SquattedLock, TheCacheIsSetAsideAllTheSame) {
    auto client = NewClient("http://127.0.0.1:1");  // no tracking answer: Init itself sets nothing aside
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    testing_support::write_file(cache, "records of the old identifier");
    client->RotateCache();
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_EQ(testing_support::read_all(cache + "-bak"), "records of the old identifier");
}

}  // namespace
