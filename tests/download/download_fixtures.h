// Shared pieces of the request-layer and downloader tests: file contents that show a byte at
// the wrong offset, small readers, and the fault server's request log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "request.h"

namespace testing_support {

// Bytes that differ from offset to offset and from seed to seed, so that a segment written at
// the wrong place or a second copy appended never compares equal.
inline std::string pattern(size_t size, uint32_t seed = 1) {
    std::string out(size, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

// Body of a plain GET through the request layer itself (the log and echo pages of the fault
// server).
inline std::string fetch_text(const std::string& url, const std::string& run = {}) {
    util::request_session s;
    s.set_url(url);
    s.set_connect_timeout_ms(5000);
    if (!run.empty()) {
        s.set_header("X-Run", run);
    }
    return s.get().text;
}

// The fault server's figures for one X-Run value.
struct run_log {
    int active = -1;
    int64_t bytes = -1;
    int requests = -1;
};

inline run_log fetch_run_log(const std::string& base_url, const std::string& run) {
    std::istringstream in(fetch_text(base_url + "/__log?run=" + run));
    run_log r;
    std::string key;
    while (in >> key) {
        if (key == "active") {
            in >> r.active;
        } else if (key == "bytes") {
            in >> r.bytes;
        } else if (key == "requests") {
            in >> r.requests;
        }
    }
    return r;
}

// Lines "METHOD PATH STATUS BYTES RUN RANGE" of every finished request, after an "active N"
// line. The server logs a request when its handler has returned, which can be after the client
// has read the whole answer: the log is read again until no request is in flight (10 s at most,
// after which the log is taken as it is).
inline std::string fetch_log(const std::string& base_url) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log = fetch_text(base_url + "/__log");
    while (log.rfind("active 0\n", 0) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = fetch_text(base_url + "/__log");
    }
    return log;
}

struct logged_request {
    std::string method;
    std::string path;
    int status = 0;
    int64_t bytes = 0;
    std::string run;
    std::string range;  // "-" when the request had no Range header
};

inline std::vector<logged_request> parse_log(const std::string& log) {
    std::vector<logged_request> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        logged_request r;
        if (fields >> r.method >> r.path >> r.status >> r.bytes >> r.run >> r.range) {
            out.push_back(r);
        }
    }
    return out;
}

}  // namespace testing_support
