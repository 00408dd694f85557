// cache_writer PATH WRITER COUNT [TIMES]: appends COUNT records {"w":WRITER,"k":i} to the
// cache at PATH, one append (and one lock) each, as the installer does. With TIMES, writes
// the longest append in milliseconds and the number of appends that failed to that file.
#include <json/value.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cache_file.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: cache_writer PATH WRITER COUNT [TIMES]\n");
        return 2;
    }
    // The append traces go to standard output: buffer them rather than pay a write each.
    static char traceBuffer[1 << 16];
    std::setvbuf(stdout, traceBuffer, _IOFBF, sizeof traceBuffer);
    const std::string path = argv[1];
    const int writer = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    // Records of different lengths, so that a torn or interleaved write cannot line up.
    const std::string padding(static_cast<size_t>(writer) * 37 + 5, 'x');
    int failed = 0;
    double longest = 0;
    for (int i = 0; i < count; ++i) {
        Json::Value record(Json::objectValue);
        record["w"] = writer;
        record["k"] = i;
        record["pad"] = padding;
        const auto start = std::chrono::steady_clock::now();
        if (!GetAnalyticsFile()->AppendRecord(path, record)) {
            ++failed;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = ms > longest ? ms : longest;
    }
    if (argc == 5) {
        if (std::FILE* times = std::fopen(argv[4], "w")) {
            std::fprintf(times, "%.0f %d\n", longest, failed);
            std::fclose(times);
        }
    }
    return failed == 0 ? 0 : 1;
}
