/*
 * Runs the agent as a separate process against a local collector and judges it by its exit code,
 * the bodies it posts and what is left in the cache file. A client usually fills the cache first,
 * then the test may rewrite the profile files to change the collector's address or the device id,
 * and only then starts the agent. In these tests exit code 0 goes with full delivery, 1 with
 * records that stayed behind and 2 with text that is not JSON.
 */
#include <filesystem>

#include "analytics_fixture_win32.h"
#include "cache_file.h"

namespace {

using namespace analytics_test;

class Agent : public ClientFixture {
protected:
    Agent() {
        agent = dir.file("dizirid.exe");
        std::filesystem::copy_file(ToWinPath(AU_AGENT), agent);
    }
    // Only the program path is quoted here; the arguments go through as they are, so callers
    // escape their own quotes.
    int Run(const std::string& arguments) { return RunProgram("\"" + agent + "\" " + arguments, 90000); }
    // A file that does not load counts as 0 frames, so 0 alone does not tell a missing cache from
    // an empty one.
    size_t Frames(const std::string& path) {
        CAnalyticsFile f;
        return f.Load(path) ? f.frame_count() : 0;
    }
    // Flattens the arrays of all collect requests into one list, in request order. A batch the
    // collector answered with an error is in it too, since it was posted.
    std::vector<Json::Value> DeliveredRecords() {
        std::vector<Json::Value> out;
        for (const auto& r : collector.Requests("/api/v2/soft/collect")) {
            for (const Json::Value& v : ParseJsonText(r.body)) {
                out.push_back(v);
            }
        }
        return out;
    }
    // Leaves the given number of records in the cache, numbered from 0; the number comes back as
    // "n" in the record. Callers that drop the returned client destroy it before the agent runs.
    std::unique_ptr<CPelioAnalyze> CachingClient(int records) {
        auto client = NewClient();
        EXPECT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
        for (int i = 0; i < records; ++i) {
            client->SetEventId(3, i);
            EXPECT_TRUE(client->Commit(true, false));
        }
        return client;
    }

    std::string agent;
};

TEST_F(Agent, PostCommandTextSurvivesTheCommandLine) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    // Backslashes stand before quotes and at the end, where Windows argument parsing treats them
    // as escapes; one missed level of quoting would change the text or split the argument.
    const char* nasty = "say \"hi\" C:\\dir\\ \\\\\"x\\\" end\\";
    client->SetEventId(6, 1);
    client->SetEventTextByName("q", nasty);
    client->SetEventTextByName("z", "trailing\\");
    ASSERT_TRUE(client->CommitToAgent(false, true));
    const auto posts = collector.WaitForRequests("/api/v2/soft/collect", 1);
    ASSERT_EQ(posts.size(), 1u);
    const Json::Value array = ParseJsonText(posts[0].body);
    ASSERT_TRUE(array.isArray()) << posts[0].body;
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0]["q"].asString(), nasty);
    EXPECT_EQ(array[0]["z"].asString(), "trailing\\");
    EXPECT_EQ(posts[0].body + "\n", CompactJson(array)) << "the agent posts the very text it was given";
}

TEST_F(Agent, SubmitThatCannotBeDeliveredIsCached) {
    // Port 1 on the loopback address is expected to have no listener, so the post fails without
    // leaving the machine.
    WriteProfileText("Analyze", "Address", "http://127.0.0.1:1/api/v2/soft/collect?s=", settings);
    // After the C++ and command line escapes are undone, the agent receives [{"l":1,"n":2}].
    EXPECT_EQ(Run("-submit \"[{\\\"l\\\":1,\\\"n\\\":2}]\""), 1);
    CAnalyticsFile f;
    ASSERT_TRUE(f.Load(cache));
    Json::Value records;
    int count = 5;
    ASSERT_TRUE(f.TakeBatch(records, count));
    EXPECT_EQ(records, ParseJsonText("[{\"l\":1,\"n\":2}]"));
    EXPECT_EQ(Run("-submit \"not json\""), 2);
}

TEST_F(Agent, SubmitCacheDeliversEverythingAndEmptiesTheFile) {
    // With batches of 50, the 120 records go as 50, 50 and 20, and the loop below checks that
    // their order holds across the batches.
    const int n = 120;  // more than one batch
    CachingClient(n);
    ASSERT_EQ(Frames(cache), static_cast<size_t>(n));
    EXPECT_EQ(Run("-submit_cache"), 0);
    const auto records = DeliveredRecords();
    ASSERT_EQ(records.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(records[i]["n"].asInt(), i);
    }
    EXPECT_EQ(std::filesystem::file_size(cache), 0u);
}

TEST_F(Agent, CollectorDownLeavesTheRecordsInTheFile) {
    CachingClient(5);
    const std::string before = ReadFileText(cache);
    WriteProfileText("Analyze", "Address", "http://127.0.0.1:1/api/v2/soft/collect?s=", settings);
    EXPECT_EQ(Run("-submit_cache"), 1);
    EXPECT_EQ(ReadFileText(cache), before);

    // Refusal part-way: the first batch goes, the rest stays.
    WriteProfileText("Analyze", "Address", collector.base() + "/api/v2/soft/collect?s=", settings);
    // The statuses are used up in request order: the first batch is accepted, the second refused.
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"status": 200}, {"status": 503}]}})");
    CachingClient(60);  // 65 in all: a batch of 50, then 15 refused
    EXPECT_EQ(Run("-submit_cache"), 1);
    EXPECT_EQ(DeliveredRecords().size() - 15, 50u) << "the refused batch was posted too";
    EXPECT_EQ(Frames(cache), 15u);
}

TEST_F(Agent, StartCacheDeliveryFromTheClientReachesTheCollector) {
    auto client = CachingClient(3);
    ASSERT_TRUE(client->StartCacheDelivery());
    // The delivery runs in another process, so both results are polled for; the records reach the
    // collector before the file is emptied, hence two waits.
    EXPECT_TRUE(WaitFor([&] { return DeliveredRecords().size() == 3; }, 60000));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::file_size(cache) == 0; }, 30000));
}

TEST_F(Agent, UpdateCacheDeliversTheSetAsideRecordsWithTheNewDeviceId) {
    CachingClient(4);
    ASSERT_TRUE(MoveFileExA(cache.c_str(), (cache + "-bak").c_str(), MOVEFILE_REPLACE_EXISTING));
    // The id changes after the records were committed, so finding it in them shows that the agent
    // rewrote them.
    WriteProfileText("User", "DevID", "dev_id_new", usercfg);
    EXPECT_EQ(Run("-update_cache"), 0);
    const auto records = DeliveredRecords();
    ASSERT_EQ(records.size(), 4u);
    for (const Json::Value& r : records) {
        EXPECT_EQ(r["u"].asString(), "dev_id_new");
    }
    EXPECT_FALSE(std::filesystem::exists(cache + "-bak"));
}

TEST_F(Agent, UpdateCacheThatCannotDeliverMovesTheRecordsIntoTheCache) {
    CachingClient(4);
    ASSERT_TRUE(MoveFileExA(cache.c_str(), (cache + "-bak").c_str(), MOVEFILE_REPLACE_EXISTING));
    WriteProfileText("User", "DevID", "dev_id_new", usercfg);
    WriteProfileText("Analyze", "Address", "http://127.0.0.1:1/c", settings);
    EXPECT_EQ(Run("-update_cache"), 1);
    EXPECT_FALSE(std::filesystem::exists(cache + "-bak"));
    CAnalyticsFile f;
    ASSERT_TRUE(f.Load(cache));
    Json::Value records;
    int count = 10;
    ASSERT_TRUE(f.TakeBatch(records, count));
    ASSERT_EQ(records.size(), 4u);
    // The records carry the new id even though delivery failed, so a later plain cache delivery
    // can send them as they are.
    EXPECT_EQ(records[3]["u"].asString(), "dev_id_new");
}

TEST_F(Agent, RandomCacheFileIsSurvived) {
    std::string junk(10000, '\0');
    // A xorshift generator with a fixed seed: the junk is the same on each run, so a failure can
    // be repeated.
    uint32_t x = 2463534242u;
    for (char& c : junk) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    WriteFileText(cache, junk);
    const int code = Run("-submit_cache");
    // Either outcome will do for junk; what matters is that the agent ends with one of its own
    // exit codes and does not crash.
    EXPECT_TRUE(code == 0 || code == 1) << code;
}

}  // namespace
