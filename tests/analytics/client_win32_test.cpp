/*
 * Runs the analytics client against a scripted HTTP collector, with real settings, consent and
 * cache files in the test's own folder. A test sets common and event properties, commits them by
 * one of several routes, and then looks at what arrived: posted records at the collector, or
 * frames read back from the cache with CAnalyticsFile. Init has to succeed before a commit can
 * deliver, and a commit uses up the event's state but leaves the common properties in place. Later
 * tests cover planted settings, the vid exchange, the agent process and callers on several
 * threads.
 */
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "analytics_fixture_win32.h"
#include "cache_file.h"

namespace {

using namespace analytics_test;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class Client : public ClientFixture {};

TEST_F(Client, CommitPostsOneArrayWithOneObjectCarryingEveryCommonProperty) {
    auto client = NewClient();
    // The index selects the property's short key. The checks below show the pairs used here: 0 is
    // "m", 2 is "o", 3 is "w", 4 is "re", 8 is "i" and 11 is "c".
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

    // SetEventId stamps the event's time, so the clock is read on both sides of it and "t" must
    // lie between the two readings.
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
    // The xid handed to Init travels as a parameter inside "p", not as a property of the record.
    EXPECT_EQ(r["p"], ParseJsonText("{\"xid\":\"xid-42\"}"));

    // A commit without a new event still posts: the identifiers fall back to 0 and "t" is missing,
    // while the common properties are sent again.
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
    // The expected results follow the order of the scripted answers, one commit for each. Of the
    // codes tried, even 201 and 302 count as failures.
    for (bool expected : {true, true, false, false, false, false}) {
        EXPECT_EQ(client->Commit(false, false), expected);
    }
    // Six commits make six requests, so a failed post is not repeated.
    EXPECT_EQ(collector.Requests("/api/v2/soft/collect").size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(cache)) << "a failed post is not cached";
}

TEST_F(Client, EventStateRulesOfOneRecord) {
    auto client = NewClient();
    client->SetCommonText(11, "guanwang");
    // 3 << 33 is 25769803776, whose low 32 bits are all zero; a value cut to 32 bits anywhere on
    // the way would arrive as 0.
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
    // The replacement may even change the type: "n" is a number when set by SetEventId and text
    // here.
    client->SetEventTextByName("n", "x");
    ASSERT_TRUE(client->Commit(false, false));
    r = PostedRecord(2);
    EXPECT_EQ(r["l"].asInt(), 99);
    EXPECT_EQ(r["n"].asString(), "x");

    // A second SetEventId wins for the identifiers; the event time already set stays.
    client->SetEventId(4, 5);
    client->SetEventIntByName("t", 77);
    // The identifiers change from 4 and 5 to 6 and 8, but the 77 stays, because SetEventId does
    // not stamp a time over one that is already there.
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
    // Changes the stored id between the two calls, so a second Init that read the file again would
    // show the replaced value.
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
    // Only "1" or a missing consent file enables the client; another number such as "2" counts as
    // a refusal.
    for (const Case& c : {Case{"0", false}, Case{"1", true}, Case{"2", false}, Case{nullptr, true}}) {
        // Removes the previous round's answer, without which the last case would not be testing an
        // absent file.
        std::filesystem::remove(dir.file("other.ini"));
        if (c.value) {
            WriteProfileText("UserExperience", "ExperienceValue", c.value, dir.file("other.ini"));
        }
        auto client = NewClient();
        EXPECT_EQ(client->Init(cache.c_str(), nullptr, false, nullptr), c.enabled) << (c.value ? c.value : "absent");
        // A refusal turns off every route tried here, the cache included, not just the network.
        EXPECT_EQ(client->Commit(true, false), c.enabled);
        EXPECT_EQ(client->CommitToAgent(true, false), c.enabled);
        EXPECT_EQ(client->CommitAsync(0), c.enabled);
        // CommitAsync may have started a worker; it is stopped before the next round changes the
        // consent file.
        client->StopWorker();
    }
    // Withdrawn consent disables a running client.
    auto client = NewClient();
    std::filesystem::remove(dir.file("other.ini"));
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    WriteProfileText("UserExperience", "ExperienceValue", "0", dir.file("other.ini"));
    // Consent given at Init does not last for the client's lifetime: RefreshConsent reads the file
    // again, and commits fail from then on.
    EXPECT_FALSE(client->RefreshConsent());
    EXPECT_FALSE(client->Commit(false, false));
}

TEST_F(Client, CacheDeliveryPathsWriteFramesAndPostNothing) {
    // Five commits reach the cache by different routes: the caller's flag, no network with Commit,
    // no network with CommitToAgent, cache-only mode, and the asynchronous call. Each must leave
    // one frame and no post.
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
    // The asynchronous record is written by the worker at a time of its own, so the file is polled
    // for up to 20 seconds. Each poll loads it into a new reader.
    ASSERT_TRUE(WaitFor(
        [&] {
            CAnalyticsFile f;
            return f.Load(cache) && f.frame_count() == 5;
        },
        20000));
    // The worker is stopped before the collector is checked, so that it cannot post after the
    // check.
    client->StopWorker();
    EXPECT_TRUE(collector.Requests("/api/v2/soft/collect").empty());

    CAnalyticsFile f;
    ASSERT_TRUE(f.Load(cache));
    Json::Value records;
    int count = 10;
    ASSERT_TRUE(f.TakeBatch(records, count));
    ASSERT_EQ(records.size(), 5u);
    // Only the first four records had an event number set; the fifth comes from CommitAsync.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i]["n"].asInt(), i + 1);
        EXPECT_EQ(records[i]["u"].asString(), client->common_properties().at("u").text);
    }
}

TEST_F(Client, CommitAsyncBeforeInitStartsNothing) {
    auto client = NewClient();
    EXPECT_FALSE(client->CommitAsync(0));
    EXPECT_FALSE(client->Commit(true, false));
    // Stopping succeeds when no worker was ever started, so callers need not keep track of whether
    // one runs.
    EXPECT_TRUE(client->StopWorker());
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(Client, InitNeedsACachePathAndAnAddressFromSomewhere) {
    // Empties the saved cache path, so the first Init finds none in its argument or in the
    // settings and must fail. The second is given one and succeeds without an address argument.
    WriteProfileText("Analyze", "Cache", "", settings);
    auto client = NewClient();
    EXPECT_FALSE(client->Init(nullptr, nullptr, false, nullptr));
    EXPECT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_EQ(ReadProfileText("Analyze", "Cache", "", settings), cache) << "the given cache path is saved";
}

// Only a cache path and an address both missing stop Init: without a cache path the client
// posts directly, stores nothing, and takes no cache path from the settings file.
TEST_F(Client, InitWithAnAddressAndNoCachePathPostsDirectly) {
    const std::string planted = cache + "-planted";
    // A usable path waits in the settings file; a client that fell back on it would create the
    // planted file.
    WriteProfileText("Analyze", "Cache", planted, settings);
    auto client = NewClient();
    ASSERT_TRUE(client->Init(nullptr, (collector.base() + "/api/v2/soft/collect").c_str(), false, nullptr));
    client->SetEventId(6, 8);
    EXPECT_TRUE(client->Commit(false, false));
    EXPECT_EQ(collector.Requests("/api/v2/soft/collect").size(), 1u);
    client->SetEventId(6, 9);
    // With no cache path a request to store must fail rather than turn into a post.
    EXPECT_FALSE(client->Commit(true, false)) << "stored without a cache";
    EXPECT_FALSE(std::filesystem::exists(planted));
    EXPECT_FALSE(std::filesystem::exists(cache));

    auto other = NewClient();
    // The same rule holds for the other way to initialise: an address alone is enough, neither of
    // the two is not. Nothing needs to answer at that address for the call to succeed.
    EXPECT_TRUE(other->InitWithDeviceFile(nullptr, usercfg.c_str(), "http://127.0.0.1:1/x", nullptr));
    EXPECT_FALSE(other->InitWithDeviceFile(nullptr, usercfg.c_str(), nullptr, nullptr));
}

TEST_F(Client, OverlongSettingsValuesAreTakenWholeNotCut) {
    // A cut path would name another file: the long one must be used as it is, and fail. The
    // client writes it to the settings file and reads it back from there.
    const std::string longCache = dir.file(std::string(600, 'c') + ".dat");
    // The values are 600, 5000 and about 3000 characters long, well past the 260 of MAX_PATH and
    // the usual fixed buffers.
    WriteProfileText("Analyze", "Cache", longCache, settings);
    WriteProfileText("Analyze", "ResAddress", std::string(5000, 'r'), settings);
    WriteProfileText("Vid", "Address", "http://" + std::string(3000, 'v') + "/x", settings);
    auto client = NewClient();
    ASSERT_TRUE(client->Init(longCache.c_str(), nullptr, false, nullptr));
    EXPECT_EQ(client->cache_path(), longCache);
    // Without network the commit has to go to the cache, and a file name of over 600 characters
    // cannot be created, so it fails.
    client->SetNetworkAllowed(false);
    EXPECT_FALSE(client->Commit(false, false));
    size_t files = 0;
    // Looks at the whole folder for the extension instead of one name, since a shortened path
    // could have ended anywhere.
    for (const auto& e : std::filesystem::directory_iterator(dir.win())) {
        files += e.path().extension() == ".dat";
    }
    EXPECT_EQ(files, 0u) << "nothing written to a shortened path";
}

// A separate suite name lets these slow cases be selected or left out by filter.
class BadCollector : public ClientFixture {};

TEST_F(BadCollector, GarbageOrSilenceMakesCommitFailWithoutHanging) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    // WinInet reads bytes without a status line as an HTTP/0.9 answer (status 200), so the
    // outcome is the platform's; what matters is that the call comes back.
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"garbage": true}]}})");
    client->Commit(false, false);
    // The result above is ignored, so this is the proof that the post was really sent.
    EXPECT_EQ(collector.Requests("/api/v2/soft/collect").size(), 1u);
    // An accepted connection that is never answered ends at the direct post's deadline (8 s).
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"hang": true}]}})");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->Commit(false, false));
    // The limit is 20 seconds in all: the 8 of the deadline and 12 to spare.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8 + 12.0)
        << "the deadline, with room for a loaded machine";
    // Nobody listening.
    auto offline = NewClient("http://127.0.0.1:1");
    ASSERT_TRUE(offline->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_FALSE(offline->Commit(false, false));
}

TEST_F(Client, APlantedSettingsFileIsNotObeyed) {
    // The settings file beside the program can be written by the user who downloaded it.
    // Each key a plant could use: a cache path elsewhere (the rotation would move it), a
    // device file elsewhere (written, its folder made), and addresses of another host (the
    // records and the device id sent there).
    SharedDir elsewhere;
    // The second collector listens on another loopback address, so whatever it receives can only
    // have come from the planted settings.
    Collector other(R"({"default": {"status": 200, "body": "{\"vid\":\"V9\"}"}})", "127.0.0.2");
    const std::string victim = elsewhere.file("victim.dat");
    testing_support::write_file(victim, "not the cache");
    WriteProfileText("Analyze", "Cache", victim, settings);
    WriteProfileText("Analyze", "usercfg", elsewhere.file("made\\usercfg.ini"), settings);
    WriteProfileText("Analyze", "Address", other.base() + "/api/v2/soft/collect?s=", settings);
    WriteProfileText("Vid", "Address", other.base() + "/api/v2/soft/vid", settings);
    // The tracking answer hands out a new device id, which makes Init set the cache aside. With
    // the planted cache path in force, that step would rename the victim file to its "-bak" name.
    collector.SetScript(R"({"routes": {"/api/tracking/devid": [{"status": 200,
        "body": "{\"dev_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}"}],
        "/api/v2/soft/vid": [{"status": 200, "body": "{\"vid\":\"V1\"}"}]}})");

    // The agent is started from the program's own folder, so it has to be there before
    // CommitToAgent is called.
    std::filesystem::copy_file(testing_support::wine_path(AU_AGENT), dir.file("dizirid.exe"));
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));  // a new id: the cache is set aside
    client->SetEventId(1, 1);
    EXPECT_TRUE(client->Commit(true, false));
    client->SyncVid();
    client->SetEventId(1, 2);
    EXPECT_TRUE(client->CommitToAgent(false, true));
    client->StopWorker();

    EXPECT_EQ(testing_support::read_all(victim), "not the cache");
    EXPECT_FALSE(std::filesystem::exists(victim + "-bak"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("made")));
    // The message is evaluated only when the check fails, so indexing element 0 is valid: the list
    // is then not empty.
    EXPECT_TRUE(other.Requests().empty()) << other.Requests()[0].path;
    // Init overwrites the planted values with its own. The agent is a separate process that takes
    // them from this file, so leaving them would have sent the agent to the other host.
    EXPECT_EQ(ReadProfileText("Analyze", "Cache", "", settings), cache) << "its own values, for the agent";
    EXPECT_EQ(ReadProfileText("Analyze", "usercfg", "", settings), usercfg);
    EXPECT_EQ(ReadProfileText("Analyze", "Address", "", settings), collector.base() + "/api/v2/soft/collect?s=");
    EXPECT_EQ(ReadProfileText("Vid", "Address", "", settings), collector.base() + "/api/v2/soft/vid");
    // Waits for the request, because the agent posts from its own process after CommitToAgent has
    // returned.
    EXPECT_EQ(collector.WaitForRequests("/api/v2/soft/collect", 1).size(), 1u) << "the agent's post";
}

TEST_F(Client, VidExchangeAgainstTheCollector) {
    // The answers are used in order: the first gives the vid to the GET, the second accepts the
    // POST that reports it.
    collector.SetScript(R"({"routes": {"/api/v2/soft/vid": [{"status": 200, "body": "{\"vid\":\"V123\"}"},
                                                            {"status": 200}]}})");
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    std::string device;
    client->GetDeviceId(device);

    ASSERT_TRUE(client->SyncVid());
    auto vid = collector.Requests("/api/v2/soft/vid");
    ASSERT_EQ(vid.size(), 2u);
    EXPECT_EQ(vid[0].method, "GET");
    EXPECT_EQ(vid[1].method, "POST");
    EXPECT_EQ(vid[1].body, "{\"dev_ids\":[\"" + device + "\"],\"vid\":\"V123\"}\n");
    EXPECT_EQ(vid[1].headers["content-type"].asString(), "application/json");
    EXPECT_EQ(ReadProfileText("Vid", "vid", "", usercfg), "V123");
    // The flag records that the report was accepted. Together with the saved vid it lets a later
    // client skip both requests.
    EXPECT_EQ(ReadProfileText("Flag", "execed", "", usercfg), "1");

    // Known and reported: nothing more is asked; an update reports the vid again.
    auto again = NewClient();
    // A new client shares only the files with the first, so the count staying at 2 shows that the
    // saved values alone settle the matter.
    ASSERT_TRUE(again->Init(cache.c_str(), nullptr, false, nullptr));
    ASSERT_TRUE(again->SyncVid());
    EXPECT_EQ(collector.Requests("/api/v2/soft/vid").size(), 2u);
    ASSERT_TRUE(client->UpdateVid());
    vid = collector.Requests("/api/v2/soft/vid");
    ASSERT_EQ(vid.size(), 3u);
    EXPECT_EQ(vid[2].body, vid[1].body);

    // A refusal is a failure and settles nothing.
    WriteProfileText("Vid", "vid", "0", usercfg);
    collector.SetScript(R"({"routes": {"/api/v2/soft/vid": [{"status": 500}]}})");
    EXPECT_FALSE(client->SyncVid());
    EXPECT_EQ(ReadProfileText("Vid", "vid", "", usercfg), "0");
}

TEST_F(Client, AnArrayTooLongForTheCommandLineGoesThroughTheCache) {
    std::filesystem::copy_file(testing_support::wine_path(AU_AGENT), dir.file("dizirid.exe"));
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    // Windows limits a command line to 32767 characters, so 40000 cannot be handed to the agent as
    // an argument.
    const std::string longText(40000, 'q');
    client->SetEventId(7, 7);
    client->SetEventTextByName("q", longText.c_str());
    ASSERT_TRUE(client->CommitToAgent(false, false));
    const Json::Value r = PostedRecord(0);
    EXPECT_EQ(r["n"].asInt(), 7);
    EXPECT_EQ(r["q"].asString(), longText);
    // The agent empties the cache but leaves the file in place. The post can be seen before that
    // has happened, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::file_size(cache) == 0; }, 30000)) << "delivered from the cache";
}

TEST_F(Client, CallersOnSeveralThreadsAtOnce) {
    // The window's report thread and the main thread both set events and commit. Each
    // thread's properties carry its own name as their value, so that a record built from a
    // torn map shows; the records committed to the cache must all be whole.
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    constexpr int kThreads = 4;
    // Each thread commits in rounds 0, 500, up to 19500, which is 40 commits, so four threads
    // leave 160 records in the cache.
    constexpr int kRounds = 20000;
    constexpr int kCommitEvery = 500;
    std::vector<std::thread> threads;
    std::atomic<int> torn{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&client, &torn, t] {
            const std::string name = "t" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // Seventeen keys for each thread, used in turn, so that entries are both inserted
                // and overwritten while other threads read.
                const std::string key = name + "_" + std::to_string(i % 17);
                // The same key is set as a common number and as an event text equal to the key. A
                // record may hold either one, depending on whether another thread has just
                // committed, and the check below has to allow for both.
                client->SetCommonIntByName(key.c_str(), i);
                client->SetEventTextByName(key.c_str(), key.c_str());
                client->SetEventParamInt(key.c_str(), i);
                client->SetEventId(t, i);
                if (i % kCommitEvery == 0) {
                    EXPECT_TRUE(client->Commit(true, false));
                } else if (i % 4 == 0) {
                    AnalyticsRecord record;
                    client->BuildRecord(record);
                    for (const auto& [k, v] : record.properties) {
                        // Adds 1 for a text that differs from its key. Numbers are passed over
                        // because they come from the common property, and "u" because it holds the
                        // device id.
                        torn += v.kind == kPropertyText && k != "u" && v.text != k;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn.load(), 0);
    CAnalyticsFile f;
    ASSERT_TRUE(f.Load(cache));
    Json::Value records;
    // Far more than the 160 expected, so surplus records would be taken too and would fail the
    // size check.
    int count = kThreads * kRounds;
    ASSERT_TRUE(f.TakeBatch(records, count));
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kRounds / kCommitEvery));
    for (const Json::Value& r : records) {
        ASSERT_TRUE(r.isObject());
        EXPECT_EQ(r["u"].asString(), client->common_properties().at("u").text);
    }
}

// The report thread that outlived its wait and the main thread's product-launch events commit
// at the same time: every record carries the event its own thread set, none is lost to the
// other's commit and none is committed empty.
TEST_F(Client, EventsCommittedOnTwoThreadsAtOnceKeepTheirOwnNumbers) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    constexpr int kEach = 400;
    auto commit_all = [&client](int32_t number) {
        for (int i = 0; i < kEach; ++i) {
            // CommitEvent sets the event and commits it in one call. With SetEventId and Commit as
            // two calls, the other thread could commit in between and take this event or replace
            // its numbers.
            EXPECT_TRUE(client->CommitEvent(6, number, true, false));
        }
    };
    std::thread report(commit_all, 5);
    std::thread launch(commit_all, 8);
    report.join();
    launch.join();
    CAnalyticsFile f;
    ASSERT_TRUE(f.Load(cache));
    Json::Value records;
    // Twice the 800 records expected, so duplicates would show as well as losses.
    int count = 4 * kEach;
    ASSERT_TRUE(f.TakeBatch(records, count));
    std::map<int, int> numbers;
    for (const Json::Value& r : records) {
        // Folds both identifiers into one number: 6 and 5 give 605, 6 and 8 give 608. A record
        // committed empty would appear as 0 and spoil the comparison of the maps.
        ++numbers[r["l"].asInt() * 100 + r["n"].asInt()];
        EXPECT_TRUE(r.isMember("t")) << "committed without its event's time";
    }
    EXPECT_EQ(numbers, (std::map<int, int>{{605, kEach}, {608, kEach}}));
}

TEST_F(Client, APostInProgressDoesNotHoldTheOtherCallersBack) {
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"status": 200, "delay": 8}]}})");
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    client->SetEventId(1, 1);
    std::thread poster([&client] { client->Commit(false, false); });  // ends at its deadline or its answer
    // Timing starts only once the collector has the request; otherwise the second commit might run
    // before the post began and prove nothing.
    ASSERT_EQ(collector.WaitForRequests("/api/v2/soft/collect", 1).size(), 1u) << "the post is under way";
    const auto start = std::chrono::steady_clock::now();
    // These three calls read and change the event state the poster has just used, so they would
    // stall if the client kept it locked while waiting for the network.
    client->SetEventId(1, 2);
    client->SetEventTextByName("k", "v");
    EXPECT_TRUE(client->Commit(true, false));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    poster.join();
    // The limit has to stay below the 8-second answer; 6 leaves a slow machine some room and still
    // tells waiting from not waiting.
    EXPECT_LT(seconds, 6.0) << "the other caller waited for the 8 s answer";
}

}  // namespace
