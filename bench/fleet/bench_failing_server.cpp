// What one download_file call with the installer's settings (4 threads, a 3000 ms budget) does to
// a server that keeps failing: the requests the server saw, the call's code and its length, one
// fault at a time, against the scriptable fault server on loopback (tests/servers). Natively
// and, as the Windows program, under Wine.
//   bench_failing_server [SERVERS_DIR]   (tests/servers; AU_TEST_SERVERS otherwise)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "download_fixtures.h"
#include "downloader.h"
#include "test_server.h"

int main(int argc, char** argv) {
    if (argc > 1) {
#ifdef _WIN32
        _putenv_s("AU_TEST_SERVERS", argv[1]);
#else
        setenv("AU_TEST_SERVERS", argv[1], 1);
#endif
    }
    testing_support::test_server server("fault_server.py");
    if (!server.ok()) {
        std::fprintf(stderr, "fault server: %s\n", server.failure().c_str());
        return 1;
    }
    server.put("f.bin", testing_support::pattern(16 * 262144, 1));
    const struct {
        const char* name;
        const char* query;
    } faults[] = {
        {"closes every GET without an answer", "hangup=1"},
        {"answers every GET with HTTP 500", "get_status=500"},
        {"answers every GET with HTTP 503", "get_status=503"},
        {"closes every GET after its headers", "drop=0"},
        {"cuts every GET after 1000 bytes", "drop=1000"},
        {"answers short ranges (one stream after)", "short=1000"},
    };
    std::printf("%-42s %9s %6s %8s\n", "server", "requests", "code", "seconds");
    int index = 0;
    for (const auto& f : faults) {
        const std::string run = "bench" + std::to_string(index++);
        util::download_options o;
        o.timeout_ms = 3000;
        o.headers["X-Run"] = run;
        std::error_code error;
        const auto start = std::chrono::steady_clock::now();
        util::download_file(server.url(std::string("/f.bin?") + f.query), L"bench_failing_server.out", {}, o, error);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto log = testing_support::fetch_run_log(server.url(""), run);
        std::printf("%-42s %9d %6d %8.2f\n", f.name, log.requests, error.value(), seconds);
        std::fflush(stdout);
        std::remove("bench_failing_server.out");
        std::remove("bench_failing_server.out.temp");
        std::remove("bench_failing_server.out.meta");
    }
    // A lone failure among good answers: the same download with and without one dropped
    // connection (median of 5 runs each).
    server.put("g.bin", testing_support::pattern(32 * 262144, 2));
    auto median_seconds = [&](const std::string& query) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            util::download_options o;
            o.timeout_ms = 3000;
            std::error_code error;
            const auto start = std::chrono::steady_clock::now();
            // fail=K counts GETs of the same address: a fresh one per run.
            const std::string q = query + (query.empty() ? "?" : "&") + "run=" + std::to_string(index++);
            util::download_file(server.url("/g.bin" + q), L"bench_failing_server.out", {}, o, error);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::remove("bench_failing_server.out");
        }
        std::sort(times.begin(), times.end());
        return times[2];
    };
    const double clean = median_seconds("");
    const double dropped = median_seconds("?drop=100000&fail=1");
    std::printf("\n8 MiB at full speed: %.3f s; with one connection dropped after 100000 bytes: %.3f s (%+.3f s)\n",
                clean, dropped, dropped - clean);
    return 0;
}
