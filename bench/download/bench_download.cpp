// One download_file call with the installer's settings (4 threads, 256 KiB segments), for
// bench/download/run.sh to time beside curl and aria2c. AU_BENCH_THREADS overrides the number
// of workers, AU_BENCH_BLOCK_SIZE the segment length in bytes.
//   bench_download URL TARGET
// AU_BENCH_SAVE_INTERVAL_MS, when set, replaces the side file's first-save delay (0: the side
// file is written on every period from the start, the dearest case of its flushes).
// AU_BENCH_CA_FILE names a CA bundle trusted on top of the system's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc_count.h"
#include "downloader.h"
#include "file_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download URL TARGET\n");
        return 2;
    }
    // Below the request layer's own reuse of blocks: the count is what reaches the heap.
    util::set_request_heap({bench::counted_malloc, bench::counted_free, bench::counted_realloc, bench::counted_calloc});
    util::download_options options;
    options.timeout_ms = 3000;
    if (const char* save = std::getenv("AU_BENCH_SAVE_INTERVAL_MS")) {
        options.save_interval_ms = std::atoi(save);
    }
    // A server whose certificate comes from a CA of its own (the demo server's, say).
    if (const char* ca = std::getenv("AU_BENCH_CA_FILE")) {
        options.ca_file = ca;
    }
    // For looking at one factor at a time (memory per worker, say); run.sh uses the defaults.
    if (const char* threads = std::getenv("AU_BENCH_THREADS")) {
        options.thread_count = std::atoi(threads);
    }
    if (const char* block = std::getenv("AU_BENCH_BLOCK_SIZE")) {
        options.block_size = std::atoi(block);
    }
    std::error_code error;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = util::download_file(argv[1], util::utf8_to_wide(argv[2]), {}, options, error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "download_file: %s in %.3f s\n", ok ? "ok" : error.message().c_str(), seconds);
    bench::print_allocation_counts();
    return ok ? 0 : 1;
}
