/*
 * Counts heap requests on two separate routes, the replaced global operator new and the C
 * functions libcurl is given, before both reach the same malloc. Frees are not counted, so the
 * figures are requests made, not memory in use. Printing works from a snapshot of the shared
 * atomic counters.
 */
#include "alloc_count.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace bench {

namespace {

// Constant-initialised, so an operator new that runs during another file's static initialisation
// already finds them ready.
std::atomic<int64_t> large_new{0};
std::atomic<int64_t> large_curl{0};
std::atomic<int64_t> all_new{0};
std::atomic<int64_t> all_curl{0};

void note_curl(size_t size) {
    all_curl.fetch_add(1, std::memory_order_relaxed);
    if (size >= large_block) {
        large_curl.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

void* counted_malloc(size_t size) {
    note_curl(size);
    return std::malloc(size);
}

void counted_free(void* p) {
    std::free(p);
}

void* counted_realloc(void* p, size_t size) {
    // A resize counts as one request of its full new size, even if the block stays in place: 60
    // KiB grown to 70 KiB adds one to both libcurl counters.
    note_curl(size);
    return std::realloc(p, size);
}

void* counted_calloc(size_t count, size_t size) {
    note_curl(count * size);
    return std::calloc(count, size);
}

char* counted_strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(counted_malloc(size));
    if (copy) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void count_curl_allocations() {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, counted_malloc, counted_free, counted_realloc, counted_strdup,
                         counted_calloc);
}

alloc_counts allocation_counts() {
    // Four separate loads: while other threads allocate, the values need not belong to one
    // instant.
    alloc_counts counts;
    counts.large_new = large_new.load();
    counts.large_curl = large_curl.load();
    counts.all_new = all_new.load();
    counts.all_curl = all_curl.load();
    return counts;
}

void print_allocation_counts() {
    const alloc_counts c = allocation_counts();
    std::fprintf(stderr, "allocations >= 64 KiB: %lld (operator new %lld, libcurl %lld); all: %lld\n",
                 static_cast<long long>(c.large_new + c.large_curl), static_cast<long long>(c.large_new),
                 static_cast<long long>(c.large_curl), static_cast<long long>(c.all_new + c.all_curl));
}

}  // namespace bench

// The replaceable global allocation functions; the array and nothrow forms of the standard
// library call these.
void* operator new(size_t size) {
    bench::all_new.fetch_add(1, std::memory_order_relaxed);
    if (size >= bench::large_block) {
        bench::large_new.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which would be mistaken for exhaustion and thrown as bad_alloc,
    // so a request for 0 bytes asks for 1.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

// The replacement pairs operator new with malloc on purpose; GCC cannot tell that apart from
// a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

void operator delete(void* p, size_t) noexcept {
    ::operator delete(p);
}
