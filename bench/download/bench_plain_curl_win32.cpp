// The plain-libcurl reference for bench/download/run.sh under Wine: one connection, a 512 KiB
// receive buffer, every piece libcurl hands over written at once with WriteFile. Built from
// the same cross-built libcurl as the installer, so the two differ only in what the download
// engine adds (probe, four connections, segments, the side file). With "flush" the file is
// flushed to disk before it is closed, as download_file does with a finished download.
//   bench_plain_curl URL TARGET [flush]
#include <curl/curl.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "alloc_count.h"
#include "text_conversion.h"

namespace {

constexpr long receive_buffer_size = 512 * 1024;

struct output {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool failed = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<output*>(user);
    const size_t length = size * count;
    DWORD written = 0;
    if (!WriteFile(out->file, data, static_cast<DWORD>(length), &written, nullptr) || written != length) {
        out->failed = true;
        return 0;
    }
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    const bool flush = argc == 4 && std::string(argv[3]) == "flush";
    if (argc != 3 && !flush) {
        std::fprintf(stderr, "usage: bench_plain_curl URL TARGET [flush]\n");
        return 2;
    }
    bench::count_curl_allocations();
    output out;
    out.file = CreateFileW(util::utf8_to_wide(argv[2]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "bench_plain_curl: cannot create %s\n", argv[2]);
        return 1;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        CloseHandle(out.file);
        return 1;
    }
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    const auto start = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    const bool flushed = !flush || FlushFileBuffers(out.file) != 0;
    const bool closed = CloseHandle(out.file) != 0 && flushed;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = result == CURLE_OK && !out.failed && closed;
    std::fprintf(stderr, "plain libcurl: %s in %.3f s\n", ok ? "ok" : curl_easy_strerror(result), seconds);
    bench::print_allocation_counts();
    return ok ? 0 : 1;
}
