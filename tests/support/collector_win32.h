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

#include "record.h"

namespace analytics_test {

// "/work/x" -> "Z:\work\x"
inline std::string ToWinPath(const std::string& unix) {
    std::string w = "Z:" + unix;
    for (char& c : w) {
        if (c == '/') {
            c = '\\';
        }
    }
    return w;
}

// A fresh folder under the test's build folder, seen as a Unix path by the collector and as
// a Z: path by the Windows code; removed with its content at the end.
class SharedDir {
public:
    SharedDir() {
        std::random_device rd;
        unix_ = std::string(AU_TEST_BINARY_DIR) + "/tmp-" + std::to_string(rd()) + std::to_string(rd());
        win_ = ToWinPath(unix_);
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

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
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
        std::string command = "\"" + ToWinPath(AU_PYTHON) + "\" \"" + std::string(AU_COLLECTOR) + "\" --dir \"" +
                              dir_.unix_path() + "\" --lifetime 120 --host " + host;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        WaitFor([this] { return std::filesystem::exists(dir_.file("port")); }, 20000);
        const std::string text = ReadFileText(dir_.file("port"));
        port_ = text.empty() ? 0 : std::stoi(text);
    }
    ~Collector() {
        WriteFileText(dir_.file("stop"), "1");
        // The server notices the stop file within 100 ms; give it the time to let go of its
        // folder before the folder is removed.
        WaitFor([] { return false; }, 300);
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
    void SetScript(const std::string& script) {
        WriteFileText(dir_.file("script.json.tmp"), script);
        MoveFileExA(dir_.file("script.json.tmp").c_str(), dir_.file("script.json").c_str(), MOVEFILE_REPLACE_EXISTING);
    }

    std::vector<Recorded> Requests(const std::string& path = {}) const {
        std::vector<Recorded> out;
        std::istringstream lines(ReadFileText(dir_.file("requests.jsonl")));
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

// Runs a program to its end (bounded) and returns its exit code; -1 when it did not start or end.
inline int RunProgram(const std::string& commandLine, DWORD timeoutMs = 60000) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return -1;
    }
    CloseHandle(pi.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace analytics_test
