#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "analytics_fixture_win32.h"
#include "cache_file.h"

namespace {

using namespace analytics_test;

class Agent : public ClientFixture {
protected:
    Agent() {
        agent = dir.file("dizirid.exe");
        std::filesystem::copy_file(testing_support::wine_path(AU_AGENT), agent);
    }
    int Run(const std::string& arguments) {
        return static_cast<int>(testing_support::run_program("\"" + agent + "\" " + arguments, 90000));
    }
    size_t Frames(const std::string& path) {
        CAnalyticsFile f;
        return f.Load(path) ? f.frame_count() : 0;
    }
    std::vector<Json::Value> DeliveredRecords() {
        std::vector<Json::Value> out;
        for (const auto& r : collector.Requests("/api/v2/soft/collect")) {
            for (const Json::Value& v : ParseJsonText(r.body)) {
                out.push_back(v);
            }
        }
        return out;
    }
    std::unique_ptr<CPelioAnalyze> CachingClient(int records) {
        auto client = NewClient();
        EXPECT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
        for (int i = 0; i < records; ++i) {
            client->SetEventId(3, i);
            EXPECT_TRUE(client->Commit(true, false));
        }
        return client;
    }

    std::string Framed(const std::string& text) {
        const std::string scratch = dir.file("scratch.dat");
        std::filesystem::remove(scratch);
        CAnalyticsFile f;
        f.AppendTextRecord(scratch, text.c_str());
        return testing_support::read_all(scratch);
    }
    static std::string Rec(int n) { return "{\"l\":3,\"n\":" + std::to_string(n) + "}\n"; }
    std::vector<int> DeliveredNumbers() {
        std::vector<int> out;
        for (const Json::Value& r : DeliveredRecords()) {
            out.push_back(r["n"].asInt());
        }
        return out;
    }

    std::string agent;
};

TEST_F(Agent, PostCommandTextSurvivesTheCommandLine) {
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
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
    WriteProfileText("Analyze", "Address", "http://127.0.0.1:1/api/v2/soft/collect?s=", settings);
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

// Frames that a program ending without the lock left beside the cache (a finished pending
// file; one still being written ends in "-part") are delivered with the cache's own.
TEST_F(Agent, SubmitCacheDeliversTheFramesLeftBesideTheCache) {
    CachingClient(2);
    testing_support::write_file(cache + "-pending-77-1-1", Framed(Rec(7)) + Framed(Rec(8)));
    testing_support::write_file(cache + "-pending-77-1-2-part", Framed(Rec(9)));
    EXPECT_EQ(Run("-submit_cache"), 0);
    EXPECT_EQ(DeliveredNumbers(), (std::vector<int>{0, 1, 7, 8}));
    EXPECT_FALSE(std::filesystem::exists(cache + "-pending-77-1-1"));
    EXPECT_TRUE(std::filesystem::exists(cache + "-pending-77-1-2-part")) << "a file still being written was taken";
}

TEST_F(Agent, CollectorDownLeavesTheRecordsInTheFile) {
    CachingClient(5);
    const std::string before = testing_support::read_all(cache);
    WriteProfileText("Analyze", "Address", "http://127.0.0.1:1/api/v2/soft/collect?s=", settings);
    EXPECT_EQ(Run("-submit_cache"), 1);
    EXPECT_EQ(testing_support::read_all(cache), before);

    // Refusal part-way: the first batch goes, the rest stays.
    WriteProfileText("Analyze", "Address", collector.base() + "/api/v2/soft/collect?s=", settings);
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"status": 200}, {"status": 503}]}})");
    CachingClient(60);  // 65 in all: a batch of 50, then 15 refused
    EXPECT_EQ(Run("-submit_cache"), 1);
    EXPECT_EQ(DeliveredRecords().size() - 15, 50u) << "the refused batch was posted too";
    EXPECT_EQ(Frames(cache), 15u);
}

TEST_F(Agent, StartCacheDeliveryFromTheClientReachesTheCollector) {
    auto client = CachingClient(3);
    ASSERT_TRUE(client->StartCacheDelivery());
    EXPECT_TRUE(WaitFor([&] { return DeliveredRecords().size() == 3; }, 60000));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::file_size(cache) == 0; }, 30000));
}

TEST_F(Agent, UpdateCacheDeliversTheSetAsideRecordsWithTheNewDeviceId) {
    CachingClient(4);
    ASSERT_TRUE(MoveFileExA(cache.c_str(), (cache + "-bak").c_str(), MOVEFILE_REPLACE_EXISTING));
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
    EXPECT_EQ(records[3]["u"].asString(), "dev_id_new");
}

TEST_F(Agent, RandomCacheFileIsSurvived) {
    std::string junk(10000, '\0');
    uint32_t x = 2463534242u;
    for (char& c : junk) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    testing_support::write_file(cache, junk);
    const int code = Run("-submit_cache");
    EXPECT_TRUE(code == 0 || code == 1) << code;
}

TEST_F(Agent, AFrameThatNestsTooDeepIsSkippedAndTheRecordsAroundItDelivered) {
    testing_support::write_file(cache, Framed(Rec(1)) + Framed(std::string(1500, '[') + "\n") + Framed(Rec(2)));
    EXPECT_EQ(Run("-submit_cache"), 0);
    EXPECT_EQ(DeliveredNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::filesystem::file_size(cache), 0u);
    EXPECT_EQ(Run("-submit_cache"), 0) << "and the next run has nothing left to choke on";
}

TEST_F(Agent, RecordsBehindAWriterThatDiedMidAppendAreDelivered) {
    const std::string second = Framed(Rec(2));
    testing_support::write_file(cache, Framed(Rec(1)) + second.substr(0, second.size() / 2));
    CAnalyticsFile writer;
    for (int n = 3; n <= 5; ++n) {
        ASSERT_TRUE(writer.AppendTextRecord(cache, Rec(n).c_str()));
    }
    EXPECT_EQ(Run("-submit_cache"), 0);
    EXPECT_EQ(DeliveredNumbers(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(std::filesystem::file_size(cache), 0u);
}

TEST_F(Agent, BytesItCannotAccountForStayInTheFile) {
    const std::string second = Framed(Rec(2));
    const std::string torn = second.substr(0, 7);
    testing_support::write_file(cache, Framed(Rec(1)) + torn);
    EXPECT_EQ(Run("-submit_cache"), 0);
    EXPECT_EQ(DeliveredNumbers(), (std::vector<int>{1}));
    EXPECT_EQ(testing_support::read_all(cache), torn) << "the cut frame is the next writer's to cut, not the agent's";
}

TEST_F(Agent, WritersAppendWhileTheAgentPostsToASlowCollector) {
    // Each post takes 4 s; four writers append meanwhile. No writer may wait for the posts
    // (the lock is not held across them), and every record arrives exactly once.
    constexpr int kCached = 120;  // three posts
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 40;
    CachingClient(kCached);
    collector.SetScript(R"({"routes": {"/api/v2/soft/collect": [{"status": 200, "delay": 4}]}})");
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION agentProcess = {};
    std::string line = "\"" + agent + "\" -submit_cache";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    ASSERT_TRUE(
        CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &agentProcess));
    CloseHandle(agentProcess.hThread);
    ASSERT_EQ(collector.WaitForRequests("/api/v2/soft/collect", 1).size(), 1u) << "the agent is posting";

    std::vector<HANDLE> writers;
    for (int w = 0; w < kWriters; ++w) {
        std::string command = "\"" + testing_support::wine_path(AU_CACHE_WRITER) + "\" \"" + cache + "\" " +
                              std::to_string(w) + " " + std::to_string(kPerWriter) + " \"" +
                              dir.file("times" + std::to_string(w)) + "\"";
        std::vector<char> writerLine(command.begin(), command.end());
        writerLine.push_back('\0');
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, writerLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        writers.push_back(pi.hProcess);
    }
    for (HANDLE writer : writers) {
        ASSERT_EQ(WaitForSingleObject(writer, 120000), WAIT_OBJECT_0);
        CloseHandle(writer);
    }
    for (int w = 0; w < kWriters; ++w) {
        std::istringstream times(testing_support::read_all(dir.file("times" + std::to_string(w))));
        double longestMs = -1;
        int failed = -1;
        times >> longestMs >> failed;
        std::printf("writer %d: longest append %.0f ms\n", w, longestMs);
        EXPECT_EQ(failed, 0) << "writer " << w;
        // The writers' bound on the lock is 3 s; a post takes 4.
        EXPECT_LT(longestMs, 3000) << "writer " << w << " waited for a post";
    }
    ASSERT_EQ(WaitForSingleObject(agentProcess.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(agentProcess.hProcess, &code);
    CloseHandle(agentProcess.hProcess);
    EXPECT_EQ(code, 0u);

    // What was appended meanwhile is still there; a second run delivers it.
    collector.SetScript(R"({"default": {"status": 200}})");
    EXPECT_EQ(Run("-submit_cache"), 0);
    std::set<std::pair<int, int>> seen;
    size_t total = 0;
    for (const Json::Value& r : DeliveredRecords()) {
        seen.insert({r.isMember("w") ? r["w"].asInt() : -1, r.isMember("w") ? r["k"].asInt() : r["n"].asInt()});
        ++total;
    }
    EXPECT_EQ(total, static_cast<size_t>(kCached + kWriters * kPerWriter)) << "no record twice";
    EXPECT_EQ(seen.size(), total) << "no record twice";
    EXPECT_EQ(std::filesystem::file_size(cache), 0u);
}

TEST_F(Agent, ACachePathOutsideItsFoldersIsNeitherRewrittenNorDeleted) {
    // The agent runs with the installer's rights; a planted "Cache" must not turn it into a
    // tool that rewrites or deletes files elsewhere. The victim even looks like a cache.
    SharedDir elsewhere;
    const std::string victim = elsewhere.file("victim.dat");
    const std::string content = Framed(Rec(1)) + Framed(Rec(2));
    testing_support::write_file(victim, content);
    testing_support::write_file(victim + "-bak", content);
    WriteProfileText("Analyze", "Cache", victim, settings);
    WriteProfileText("User", "DevID", "dev_id_new", usercfg);
    EXPECT_EQ(Run("-submit_cache"), 2);
    EXPECT_EQ(Run("-update_cache"), 2);
    EXPECT_EQ(Run("-submit \"[{\\\"l\\\":1}]\""), 0) << "a record handed over still goes";
    EXPECT_EQ(testing_support::read_all(victim), content);
    EXPECT_EQ(testing_support::read_all(victim + "-bak"), content);
    EXPECT_EQ(DeliveredRecords().size(), 1u);
}

TEST_F(Agent, AddressesOtherThanTheAnalyticsHostAreRefused) {
    // A planted "Address": plain HTTP for the agent as shipped, another host for the build
    // that takes the tests' loopback collector. Nothing reaches either.
    Collector other(R"({"default": {"status": 200}})", "127.0.0.2");
    struct Case {
        std::string agentFile;
        std::string address;
        const Collector* listener;
    };
    const Case cases[] = {
        {testing_support::wine_path(AU_SHIPPED_AGENT), collector.base() + "/api/v2/soft/collect?s=", &collector},
        {testing_support::wine_path(AU_AGENT), other.base() + "/api/v2/soft/collect?s=", &other},
        {testing_support::wine_path(AU_AGENT), "https://127.0.0.1@127.0.0.2:" + std::to_string(other.port()) + "/c",
         &other},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string copy = dir.file("agent-under-test-" + std::to_string(round++) + ".exe");
        std::filesystem::copy_file(c.agentFile, copy);
        CachingClient(2);  // the client writes its own address: the plant comes after it
        WriteProfileText("Analyze", "Address", c.address, settings);
        testing_support::run_program("\"" + copy + "\" -submit_cache", 90000);
        testing_support::run_program("\"" + copy + "\" -submit \"[{\\\"l\\\":1}]\"", 90000);
        EXPECT_TRUE(c.listener->Requests("/api/v2/soft/collect").empty()) << c.address;
        EXPECT_TRUE(c.listener->Requests("/c").empty()) << c.address;
    }
}

}  // namespace
