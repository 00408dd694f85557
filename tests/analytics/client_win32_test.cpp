#include <ctime>
#include <filesystem>

#include "analytics_fixture_win32.h"
#include "cache_file.h"

namespace {

using namespace analytics_test;

class Client : public ClientFixture {};

TEST_F(Client, CommitPostsOneArrayWithOneObjectCarryingEveryCommonProperty) {
    auto client = NewClient();
    client->SetCommonText(0, "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    client->SetCommonText(2, "Windows 11");
    client->SetCommonInt(3, 1);
    client->SetCommonInt(4, 3);
    client->SetCommonInt(8, 1700000000);
    client->SetCommonText(11, "guanwang");
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, "xid-42"));
    std::string device;
    client->GetDeviceId(device);
    ASSERT_EQ(device.rfind("dev_id_", 0), 0u) << device;

    const int64_t before = std::time(nullptr);
    client->SetEventId(6, 8);
    const int64_t after = std::time(nullptr);
    ASSERT_TRUE(client->Commit(false, false));

    const auto posts = collector.Requests("/api/v2/soft/collect");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].path, "/api/v2/soft/collect");
    EXPECT_EQ(posts[0].headers["content-type"].asString(), "application/json");
    EXPECT_EQ(posts[0].body.back(), '\n');
    const Json::Value r = PostedRecord(0);
    EXPECT_EQ(r["l"].asInt(), 6);
    EXPECT_EQ(r["n"].asInt(), 8);
    EXPECT_GE(r["t"].asInt64(), before);
    EXPECT_LE(r["t"].asInt64(), after);
    EXPECT_EQ(r["m"].asString(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(r["o"].asString(), "Windows 11");
    EXPECT_EQ(r["w"].asInt(), 1);
    EXPECT_EQ(r["re"].asInt(), 3);
    EXPECT_EQ(r["i"].asInt(), 1700000000);
    EXPECT_EQ(r["c"].asString(), "guanwang");
    EXPECT_EQ(r["u"].asString(), device);
    EXPECT_EQ(r["p"], ParseJsonText("{\"xid\":\"xid-42\"}"));

    ASSERT_TRUE(client->Commit(false, false));
    const Json::Value next = PostedRecord(1);
    EXPECT_EQ(next["l"].asInt(), 0);
    EXPECT_EQ(next["n"].asInt(), 0);
    EXPECT_FALSE(next.isMember("t")) << "the event state was consumed";
    EXPECT_EQ(next["c"].asString(), "guanwang");
}

TEST_F(Client, OnlyStatus200And204AreSuccess) {
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [
        {"status": 200}, {"status": 204}, {"status": 500}, {"status": 404}, {"status": 302}, {"status": 201}]}})");
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    for (bool expected : {true, true, false, false, false, false}) {
        EXPECT_EQ(client->Commit(false, false), expected);
    }
    EXPECT_EQ(collector.Requests("/api/v2/soft/collect").size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(cache)) << "a failed post is not cached";
}

TEST_F(Client, EventStateRulesOfOneRecord) {
    auto client = NewClient();
    client->SetCommonText(11, "guanwang");
    client->SetCommonInt64ByName("size", int64_t{3} << 33);
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));

    // No parameters: no "p". An event property replaces a common one in its record only.
    client->SetEventId(1, 1);
    client->SetEventTextByName("c", "other");
    ASSERT_TRUE(client->Commit(false, false));
    Json::Value r = PostedRecord(0);
    EXPECT_FALSE(r.isMember("p"));
    EXPECT_EQ(r["c"].asString(), "other");
    EXPECT_EQ(r["size"].asInt64(), int64_t{3} << 33) << "64-bit values are sent whole";

    // One event parameter alone gives "p" with that member; the common value is back.
    client->SetEventId(1, 2);
    client->SetEventParamInt("k", 7);
    ASSERT_TRUE(client->Commit(false, false));
    r = PostedRecord(1);
    EXPECT_EQ(r["p"], ParseJsonText("{\"k\":7}"));
    EXPECT_EQ(r["c"].asString(), "guanwang");

    // Properties named "l" and "n" replace the event's identifiers.
    client->SetEventId(2, 3);
    client->SetEventIntByName("l", 99);
    client->SetEventTextByName("n", "x");
    ASSERT_TRUE(client->Commit(false, false));
    r = PostedRecord(2);
    EXPECT_EQ(r["l"].asInt(), 99);
    EXPECT_EQ(r["n"].asString(), "x");

    // A second SetEventId wins for the identifiers; the event time already set stays.
    client->SetEventId(4, 5);
    client->SetEventIntByName("t", 77);
    client->SetEventId(6, 8);
    ASSERT_TRUE(client->Commit(false, false));
    r = PostedRecord(3);
    EXPECT_EQ(r["l"].asInt(), 6);
    EXPECT_EQ(r["n"].asInt(), 8);
    EXPECT_EQ(r["t"].asInt(), 77);

    // Indices outside the table name nothing.
    client->SetEventText(16, "ignored");
    client->SetEventInt(-1, 5);
    ASSERT_TRUE(client->Commit(false, false));
    r = PostedRecord(4);
    EXPECT_EQ(r.getMemberNames().size(), 5u) << "c, l, n, size, u";
}

TEST_F(Client, InitTwiceKeepsTheFirstDeviceIdAndXid) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, "first"));
    const std::string u = client->common_properties().at("u").text;
    WriteProfileText("User", "DevID", "dev_id_replaced", usercfg);
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, "second"));
    EXPECT_EQ(client->common_properties().at("u").text, u);
    EXPECT_EQ(client->common_parameters().at("xid").text, "first");
}

TEST_F(Client, ConsentValueDecides) {
    struct Case {
        const char* value;  // nullptr: no consent file at all
        bool enabled;
    };
    for (const Case& c : {Case{"0", false}, Case{"1", true}, Case{"2", false}, Case{nullptr, true}}) {
        std::filesystem::remove(dir.file("other.ini"));
        if (c.value) {
            WriteProfileText("UserExperience", "ExperienceValue", c.value, dir.file("other.ini"));
        }
        auto client = NewClient();
        EXPECT_EQ(client->Init(cache.c_str(), nullptr, false, nullptr), c.enabled) << (c.value ? c.value : "absent");
        EXPECT_EQ(client->Commit(true, false), c.enabled);
        EXPECT_EQ(client->CommitToAgent(true, false), c.enabled);
        EXPECT_EQ(client->CommitAsync(0), c.enabled);
        client->StopWorker();
    }
    // Withdrawn consent disables a running client.
    auto client = NewClient();
    std::filesystem::remove(dir.file("other.ini"));
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    WriteProfileText("UserExperience", "ExperienceValue", "0", dir.file("other.ini"));
    EXPECT_FALSE(client->RefreshConsent());
    EXPECT_FALSE(client->Commit(false, false));
}

TEST_F(Client, CacheDeliveryPathsWriteFramesAndPostNothing) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    client->SetEventId(1, 1);
    EXPECT_TRUE(client->Commit(true, false));
    client->SetNetworkAllowed(false);
    client->SetEventId(1, 2);
    EXPECT_TRUE(client->Commit(false, false));
    client->SetEventId(1, 3);
    EXPECT_TRUE(client->CommitToAgent(false, false));
    EXPECT_FALSE(client->StartCacheDelivery()) << "no agent start without network";
    client->SetNetworkAllowed(true);
    client->SetCacheOnly(true);
    client->SetEventId(1, 4);
    EXPECT_TRUE(client->Commit(false, false));
    EXPECT_TRUE(client->CommitAsync(1));
    ASSERT_TRUE(WaitFor(
        [&] {
            CAnalyticsFile f;
            return f.Load(cache) && f.frame_count() == 5;
        },
        20000));
    client->StopWorker();
    EXPECT_TRUE(collector.Requests("/api/v2/soft/collect").empty());

    CAnalyticsFile f;
    ASSERT_TRUE(f.Load(cache));
    Json::Value records;
    int count = 10;
    ASSERT_TRUE(f.TakeBatch(records, count));
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i]["n"].asInt(), i + 1);
        EXPECT_EQ(records[i]["u"].asString(), client->common_properties().at("u").text);
    }
}

TEST_F(Client, CommitAsyncBeforeInitStartsNothing) {
    auto client = NewClient();
    EXPECT_FALSE(client->CommitAsync(0));
    EXPECT_FALSE(client->Commit(true, false));
    EXPECT_TRUE(client->StopWorker());
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(Client, InitNeedsACachePathAndAnAddressFromSomewhere) {
    WriteProfileText("Analyze", "Cache", "", settings);
    auto client = NewClient();
    EXPECT_FALSE(client->Init(nullptr, nullptr, false, nullptr));
    EXPECT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_EQ(ReadProfileText("Analyze", "Cache", "", settings), cache) << "the given cache path is saved";
}

TEST_F(Client, OverlongSettingsValuesAreTakenWholeNotCut) {
    // A cut path would name another file: the long one must be used as it is, and fail.
    const std::string longCache = dir.file(std::string(600, 'c') + ".dat");
    WriteProfileText("Analyze", "Cache", longCache, settings);
    WriteProfileText("Analyze", "ResAddress", std::string(5000, 'r'), settings);
    WriteProfileText("Vid", "Address", "http://" + std::string(3000, 'v') + "/x", settings);
    auto client = NewClient();
    ASSERT_TRUE(client->Init(nullptr, nullptr, false, nullptr));
    EXPECT_EQ(client->cache_path(), longCache);
    client->SetNetworkAllowed(false);
    EXPECT_FALSE(client->Commit(false, false));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.win())) {
        files += e.path().extension() == ".dat";
    }
    EXPECT_EQ(files, 0u) << "nothing written to a shortened path";
}

class BadCollector : public ClientFixture {};

TEST_F(BadCollector, GarbageOrSilenceMakesCommitFailWithoutHanging) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    // WinInet reads bytes without a status line as an HTTP/0.9 answer (status 200), so the
    // outcome is the platform's; what matters is that the call comes back.
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"garbage": true}]}})");
    client->Commit(false, false);
    EXPECT_EQ(collector.Requests("/api/v2/soft/collect").size(), 1u);
    // An accepted connection that is never answered ends at the receive time-out.
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"hang": true}]}})");
    EXPECT_FALSE(client->Commit(false, false));
    // Nobody listening.
    auto offline = NewClient("http://127.0.0.1:1");
    ASSERT_TRUE(offline->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_FALSE(offline->Commit(false, false));
}

}  // namespace
