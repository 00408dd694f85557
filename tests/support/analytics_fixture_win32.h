// A client aimed at a local collector, with its settings, consent and device files in a
// folder of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "client.h"
#include "collector_win32.h"
#include "profile.h"

namespace analytics_test {

// Points a client at a local collector and lets a test read back what was posted. The fixture
// writes the collector's addresses into a settings file in its own folder, NewClient passes the
// same folder and addresses to the client, and PostedRecord waits for the resulting request.
inline AnalyticsServices ServicesAt(const std::string& base) {
    AnalyticsServices s;
    s.collection = base + "/api/v2/soft/collect";
    s.settingsAddress = base + "/api/v2/soft/collect?s=";
    s.vid = base + "/api/v2/soft/vid";
    s.tracking = base + "/api/tracking/devid";
    return s;
}

class ClientFixture : public ::testing::Test {
protected:
    explicit ClientFixture(const std::string& script = R"({"default": {"status": 200, "body": ""}})")
        : collector(script) {
        settings = dir.file("PvAnacfg.ini");
        cache = dir.file("SV_0F.dat");
        // The client's own device file, under the data folder NewClient gives it.
        std::filesystem::create_directories(dir.file("PelioBR"));
        usercfg = dir.file("PelioBR\\usercfg.ini");
        WriteProfileText("Analyze", "Cache", cache, settings);
        WriteProfileText("Analyze", "Address", collector.base() + "/api/v2/soft/collect?s=", settings);
        WriteProfileText("Analyze", "usercfg", usercfg, settings);
        WriteProfileText("Vid", "Address", collector.base() + "/api/v2/soft/vid", settings);
    }

    // An empty base means the fixture's collector; another one changes only the services passed
    // in, not the settings file.
    std::unique_ptr<CPelioAnalyze> NewClient(const std::string& base = {}) {
        return std::make_unique<CPelioAnalyze>(dir.folder(), ServicesAt(base.empty() ? collector.base() : base),
                                               dir.folder());
    }

    Json::Value PostedRecord(size_t index) {
        // Index counts from 0, so record 0 needs one request to have arrived.
        const auto posts = collector.WaitForRequests("/api/v2/soft/collect", index + 1);
        if (posts.size() <= index) {
            // Not an ASSERT, which cannot be used in a function that returns a value.
            ADD_FAILURE() << "no post " << index;
            return {};
        }
        const Json::Value array = ParseJsonText(posts[index].body);
        EXPECT_TRUE(array.isArray() && array.size() == 1) << posts[index].body;
        return array[0];
    }

    // Declared before collector, so the folder object is destroyed after it.
    SharedDir dir;
    Collector collector;
    std::string settings, cache, usercfg;
};

}  // namespace analytics_test
