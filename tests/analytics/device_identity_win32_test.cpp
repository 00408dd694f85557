// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <regex>

#include "analytics_fixture_win32.h"
#include "http_request.h"

namespace {

using namespace analytics_test;

// The bare form the service sends. The client stores it with "dev_id_" in front, so expected
// values below add that prefix.
const std::string kServiceId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds one scripted answer for the collector. The JSON writer escapes the quotes in the body, so
// a body that is itself JSON can be nested in the script without escaping by hand.
std::string Answer(int status, const std::string& body) {
    Json::Value a(Json::objectValue);
    a["status"] = status;
    a["body"] = body;
    return CompactJson(a);
}

// Runs a client against a local collector and reads the outcome from two places: the device file,
// for what was stored, and the collector's request log, for what was asked. The "suc" value links
// one start to the next: once it is "1", a later Init sends no tracking request.
class DeviceIdentity : public ClientFixture {
protected:
    // Joins the answers into the list for the tracking route, which hands them out in order, one
    // for each request. Tests that loop over cases call it again to replace the script.
    void Tracking(const std::vector<std::string>& answers) {
        std::string list;
        for (const auto& a : answers) {
            list += (list.empty() ? "" : ",") + a;
        }
        collector.SetScript("{\"routes\": {\"/api/tracking/devid\": [" + list + "]}}");
    }
    std::string Stored() { return ReadProfileText("User", "DevID", "", usercfg); }
    // The default tells a value that was never written from a written "0". Only a start that got
    // an answer from the service leaves "1" here.
    std::string Suc() { return ReadProfileText("Net", "suc", "absent", usercfg); }
    // The log keeps growing when the script is replaced, so a test with several rounds must
    // compare with the count taken before the round.
    size_t TrackingRequests() { return collector.Requests("/api/tracking/devid").size(); }
};

// Nothing is expected to listen on port 1, so the exchange fails at once. The client must still
// have an identifier for its records, but "suc" stays unwritten so that a later start can ask the
// service again.
TEST_F(DeviceIdentity, WithoutNetworkALocalIdIsCreatedAndNothingIsSettled) {
    auto client = NewClient("http://127.0.0.1:1");
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, "x"));
    EXPECT_TRUE(
        std::regex_match(Stored(), std::regex("dev_id_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << Stored();
    EXPECT_EQ(Suc(), "absent") << "asked again at the next start";
    // The records must carry the same identifier as the file. If they differed, this run's records
    // would not match those of the next start.
    EXPECT_EQ(client->common_properties().at("u").text, Stored());
}

// Follows a successful exchange from start to end: the service's identifier replaces the local
// one, "suc" becomes "1", and the cache written under the old identifier is moved to "-bak" with
// its content intact.
TEST_F(DeviceIdentity, AValidServiceIdIsStoredSettledAndTheCacheSetAside) {
    Tracking({Answer(200, "{\"code\":0,\"dev_id\":\"" + kServiceId + "\"}")});
    WriteProfileText("User", "DevID", "dev_id_local", usercfg);
    testing_support::write_file(cache, "old records");
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, "xid-7"));
    EXPECT_EQ(Stored(), "dev_id_" + kServiceId);
    EXPECT_EQ(Suc(), "1");
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_EQ(testing_support::read_all(cache + "-bak"), "old records");
    const auto requests = collector.Requests("/api/tracking/devid");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "{\"xid\":\"xid-7\"}\n");
    EXPECT_EQ(requests[0].headers["content-type"].asString(), "application/json");

    // Settled: the next start asks nothing.
    auto again = NewClient();
    // A second client object stands for the next program start. It shares only the files with the
    // first, so the unchanged request count shows that the settled state is read from disk.
    ASSERT_TRUE(again->Init(cache.c_str(), nullptr, false, "xid-7"));
    EXPECT_EQ(TrackingRequests(), 1u);
}

TEST_F(DeviceIdentity, ATricklingTrackingServiceDoesNotHoldInitBack) {
    // Init runs on the window's thread before the window shows; the exchange has 4 s.
    collector.SetScript(R"({"routes": {"/api/tracking/devid": [{"trickle": 0.3}]}})");
    auto client = NewClient();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A steady drip of bytes keeps an idle time-out from firing, so only a limit on the whole
    // exchange can end it. Init must return within 16 s, 4 s for the deadline and 12 s of slack.
    EXPECT_LT(seconds, 4 + 12.0) << "the deadline, with room for a loaded machine";
    EXPECT_EQ(Stored().rfind("dev_id_", 0), 0u) << "a local identifier instead";
    EXPECT_EQ(Suc(), "absent") << "asked again at the next start";
}

// A plain rename on Windows fails when the target exists. The backup must hold the latest cache,
// "new", and not keep "older" from an earlier rotation.
TEST_F(DeviceIdentity, RotationReplacesAnExistingBackup) {
    Tracking({Answer(200, "{\"dev_id\":\"" + kServiceId + "\"}")});
    testing_support::write_file(cache, "new");
    testing_support::write_file(cache + "-bak", "older");
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_EQ(testing_support::read_all(cache + "-bak"), "new");
}

// The three candidates have 35 characters, 37 characters, and 36 with only three hyphens. Each is
// an answer without a usable identifier, so the local one stays and the device still settles.
TEST_F(DeviceIdentity, RejectedCandidatesKeepTheLocalIdAndSettle) {
    for (const std::string& candidate :
         {kServiceId.substr(1), kServiceId + "0", std::string("0f8fad5bxd9cb-469f-a165-70867728950e")}) {
        Tracking({Answer(200, "{\"dev_id\":\"" + candidate + "\"}")});
        WriteProfileText("User", "DevID", "dev_id_local", usercfg);
        // The round before left "1" here, and with that the client would send no request. Going
        // back to "0" makes each candidate reach the parser.
        WriteProfileText("Net", "suc", "0", usercfg);
        auto client = NewClient();
        ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr)) << candidate;
        EXPECT_EQ(Stored(), "dev_id_local") << candidate;
        EXPECT_EQ(Suc(), "1") << candidate;
    }
}

// An answer longer than any the service gives is not read, but it is an answer: the device
// settles on its local identifier and the service is not asked at every start.
TEST_F(DeviceIdentity, AnAnswerOverTheCapSettlesOnTheLocalId) {
    // The padding alone is as long as the cap, so the whole body exceeds it whatever the cap's
    // value. The identifier at the front is valid, so storing it would show that the first part of
    // an oversized body had been searched.
    const std::string padded = "{\"dev_id\":\"" + kServiceId + "\"," + std::string(kHttpMaxAnswerBytes, ' ') + "}";
    Tracking({Answer(200, padded)});
    WriteProfileText("User", "DevID", "dev_id_local", usercfg);
    auto client = NewClient();
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_EQ(Stored(), "dev_id_local");
    EXPECT_EQ(Suc(), "1");
    EXPECT_EQ(TrackingRequests(), 1u);
    auto again = NewClient();
    ASSERT_TRUE(again->Init(cache.c_str(), nullptr, false, nullptr));
    EXPECT_EQ(TrackingRequests(), 1u) << "asked again after the long answer";
}

// Only an empty body with status 500 leads to a second request, and there is no third. With "busy"
// the exchange ends after one request, although a valid answer is waiting as the next in the
// script.
TEST_F(DeviceIdentity, Status500WithAnEmptyBodyIsRetriedOnceAndWithABodyIsNot) {
    struct Case {
        std::vector<std::string> answers;
        size_t requests;
        std::string stored;  // expected "User"/"DevID"; "local" for the pre-written one
    };
    const std::string valid = "{\"dev_id\":\"" + kServiceId + "\"}";
    const Case cases[] = {
        {{Answer(500, ""), Answer(500, "")}, 2, "local"},
        {{Answer(500, ""), Answer(200, valid)}, 2, "dev_id_" + kServiceId},
        {{Answer(500, "busy"), Answer(200, valid)}, 1, "local"},
        {{Answer(500, valid)}, 1, "dev_id_" + kServiceId},  // a body is searched whatever the status
    };
    for (const Case& c : cases) {
        // Removing the file clears both the identifier and "suc" from the round before. The local
        // identifier is then written again, so every case starts unsettled.
        std::filesystem::remove(usercfg);
        WriteProfileText("User", "DevID", "dev_id_local", usercfg);
        const size_t before = TrackingRequests();
        Tracking(c.answers);
        auto client = NewClient();
        ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
        // The difference counts this case's requests only: 2, 2, 1 and 1 for the four cases.
        EXPECT_EQ(TrackingRequests() - before, c.requests) << c.answers[0];
        EXPECT_EQ(Stored(), c.stored == "local" ? "dev_id_local" : c.stored) << c.answers[0];
        EXPECT_EQ(Suc(), "1");
    }
}

TEST_F(DeviceIdentity, ADeviceFileNamedInALeftoverSettingsFileIsNotUsed) {
    // A settings file found beside the program may have been planted: its device file would
    // have the elevated program create folders and write values anywhere.
    const std::string planted = dir.file("planted\\usercfg.ini");
    WriteProfileText("Analyze", "usercfg", planted, settings);
    auto client = NewClient("http://127.0.0.1:1");
    ASSERT_TRUE(client->Init(cache.c_str(), nullptr, false, nullptr));
    // The client must end up with the fixture's device file although the settings file names
    // another one. The next checks show that it also writes its own path over that entry and puts
    // the identifier in its own file.
    EXPECT_EQ(client->GetDeviceFilePath(), usercfg);
    EXPECT_EQ(ReadProfileText("Analyze", "usercfg", "", settings), usercfg) << "its own path, for the agent";
    EXPECT_FALSE(ReadProfileText("User", "DevID", "", usercfg).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("planted"))) << "no folder made where the file said";
}

TEST_F(DeviceIdentity, DefaultDeviceFileLivesInTheCommonApplicationDataFolder) {
    WriteProfileText("Analyze", "usercfg", "", settings);
    auto client = std::make_unique<CPelioAnalyze>(dir.folder(), ServicesAt(collector.base()));
    // Only the path is prepared and Init is not called, so the test does not depend on an
    // identifier in the machine's real common folder.
    ASSERT_TRUE(client->PrepareDeviceFilePath(false));
    // The folder is asked from the shell and not written out as a fixed path, so the test also
    // holds where the common application data folder has been moved.
    char common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)));
    const std::string expected = std::string(common) + "\\PelioBR\\usercfg.ini";
    EXPECT_EQ(client->GetDeviceFilePath(), expected);
    EXPECT_EQ(ReadProfileText("Analyze", "usercfg", "", settings), expected) << "recorded for the agent";
    EXPECT_TRUE(client->first_run());
}

// The true passed as Init's third argument selects this variant. The device file is then looked
// for under the given root, and the settings file must not record that path.
TEST_F(DeviceIdentity, SystemRootVariantMovesTheDriveAndRecordsNothing) {
    WriteProfileText("Analyze", "usercfg", "", settings);
    const std::string root = dir.file("root");
    // Only ProgramData is made here. The client adds the PelioBR folder below it, and does so even
    // though this first Init returns false.
    std::filesystem::create_directories(root + "\\ProgramData");
    auto client = NewClient();
    client->SetSystemRoot(root.c_str());
    // Nothing stored on that root yet: the variant creates no identifier.
    EXPECT_FALSE(client->Init(cache.c_str(), nullptr, true, nullptr));
    const std::string expected = root + "\\ProgramData\\PelioBR\\usercfg.ini";
    EXPECT_EQ(client->GetDeviceFilePath(), expected);
    EXPECT_EQ(ReadProfileText("Analyze", "usercfg", "", settings), "");
    EXPECT_TRUE(std::filesystem::is_directory(root + "\\ProgramData\\PelioBR"));

    // With an identifier on that root the same call succeeds. The second client takes the
    // identifier as it stands, without checking its form with the service.
    WriteProfileText("User", "DevID", "dev_id_on_root", expected);
    auto second = NewClient();
    second->SetSystemRoot(root.c_str());
    ASSERT_TRUE(second->Init(cache.c_str(), nullptr, true, nullptr));
    EXPECT_EQ(second->common_properties().at("u").text, "dev_id_on_root");
    EXPECT_TRUE(collector.Requests("/api/tracking/devid").empty()) << "no exchange on this variant";
}

TEST_F(DeviceIdentity, InitWithDeviceFileNeedsNoConsentAndNoService) {
    WriteProfileText("UserExperience", "ExperienceValue", "0", dir.file("other.ini"));
    const std::string file = dir.file("given.ini");
    auto client = NewClient();
    // The identifier comes from the file given by the caller and is created there if needed. The
    // xid goes into the common parameters, while the identifier goes into the common properties
    // under "u".
    ASSERT_TRUE(client->InitWithDeviceFile(cache.c_str(), file.c_str(), (collector.base() + "/c").c_str(), "x"));
    EXPECT_EQ(client->common_properties().at("u").text, ReadProfileText("User", "DevID", "", file));
    EXPECT_EQ(client->common_parameters().at("xid").text, "x");
    EXPECT_TRUE(collector.Requests("/api/tracking/devid").empty());
}

}  // namespace
