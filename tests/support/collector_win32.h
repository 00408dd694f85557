// Helpers of the Windows analytics tests: folders reachable by both the Windows test and the
// Linux collector (through Wine's Z: drive), the local collector process, and child programs.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "process_win32.h"
#include "record.h"

namespace analytics_test {

// A fresh folder under the test's build folder, seen as a Unix path by the collector and as
// a Z: path by the Windows code; removed with its content at the end.
class SharedDir {
public:
    SharedDir() {
        std::random_device rd;
        unix_ = std::string(AU_TEST_BINARY_DIR) + "/tmp-" + std::to_string(rd()) + std::to_string(rd());
        win_ = testing_support::wine_path(unix_);
        std::filesystem::create_directories(win_);
    }
    ~SharedDir() {
        std::error_code ignored;
        std::filesystem::remove_all(win_, ignored);
    }
    SharedDir(const SharedDir&) = delete;
    SharedDir& operator=(const SharedDir&) = delete;

    const std::string& unix_path() const { return unix_; }
    const std::string& win() const { return win_; }     // without final backslash
    std::string folder() const { return win_ + "\\"; }  // with it, as the client takes it
    std::string file(const std::string& name) const { return win_ + "\\" + name; }

private:
    std::string unix_;
    std::string win_;
};

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

struct Recorded {
    std::string method;
    std::string path;
    Json::Value headers;
    std::string body;
};

// The Python collector on a free loopback port. It stops when the test ends (stop file) or,
// at the latest, after two minutes by itself.
class Collector {
public:
    explicit Collector(const std::string& script = R"({"default": {"status": 200, "body": ""}})",
                       const std::string& host = "127.0.0.1")
        : host_(host) {
        SetScript(script);
        std::string command = "\"" + testing_support::wine_path(AU_PYTHON) + "\" \"" + std::string(AU_COLLECTOR) +
                              "\" --dir \"" + dir_.unix_path() + "\" --lifetime 120 --host " + host;
        testing_support::start_program(command);
        WaitFor([this] { return std::filesystem::exists(dir_.file("port")); }, 20000);
        const std::string text = testing_support::read_all(dir_.file("port"));
        port_ = text.empty() ? 0 : std::stoi(text);
    }
    ~Collector() {
        testing_support::write_file(dir_.file("stop"), "1");
        // The server notices the stop file within 100 ms; give it the time to let go of its
        // folder before the folder is removed.
        WaitFor([] { return false; }, 300);
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
    void SetScript(const std::string& script) {
        testing_support::write_file(dir_.file("script.json.tmp"), script);
        MoveFileExA(dir_.file("script.json.tmp").c_str(), dir_.file("script.json").c_str(), MOVEFILE_REPLACE_EXISTING);
    }

    std::vector<Recorded> Requests(const std::string& path = {}) const {
        std::vector<Recorded> out;
        std::istringstream lines(testing_support::read_all(dir_.file("requests.jsonl")));
        std::string line;
        while (std::getline(lines, line)) {
            const Json::Value v = ParseJsonText(line);
            if (!v.isObject()) {
                continue;
            }
            Recorded r{v["method"].asString(), v["path"].asString(), v["headers"], FromHex(v["body"].asString())};
            if (path.empty() || r.path.rfind(path, 0) == 0) {
                out.push_back(std::move(r));
            }
        }
        return out;
    }
    std::vector<Recorded> WaitForRequests(const std::string& path, size_t count, int timeoutMs = 30000) const {
        WaitFor([&] { return Requests(path).size() >= count; }, timeoutMs);
        return Requests(path);
    }

private:
    std::string host_;
    SharedDir dir_;
    int port_ = 0;
};

}  // namespace analytics_test
