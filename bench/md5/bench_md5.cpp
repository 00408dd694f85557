// Digests one file with FileDigestHex and prints the digest, the seconds and MB/s
// (decimal megabytes, as openssl speed prints them). Best of N runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_io.h"
#include "md5.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_md5 FILE [RUNS]\n");
        return 2;
    }
    const std::wstring path = util::utf8_to_wide(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    util::_FILE_ERROR error;
    // Opened only to learn the size for the throughput figure; the handle is closed before timing
    // starts, and each run gets the path instead.
    util::file_handle file = util::file_open(path, error);
    const int64_t size = util::file_size(file, error);
    util::file_close(file);
    if (size <= 0) {
        std::fprintf(stderr, "bench_md5: cannot read %s\n", argv[1]);
        return 1;
    }
    // Larger than any real run, so the first result replaces it.
    double best = 1e30;
    std::string digest;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto hex = FileDigestHex(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!hex) {
            std::fprintf(stderr, "bench_md5: digest failed\n");
            return 1;
        }
        digest = *hex;
        // The minimum is kept because other load on the machine can only lengthen a run.
        best = seconds < best ? seconds : best;
    }
    // Bytes over the best time: 500,000,000 bytes in 0.5 s print as 1000.0 MB/s.
    std::printf("%s %.3f s %.1f MB/s\n", digest.c_str(), best, static_cast<double>(size) / best / 1e6);
    return 0;
}
