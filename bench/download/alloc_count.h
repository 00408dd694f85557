// A counting allocator for the benchmarks: every operator new of the program and every
// allocation of libcurl is counted, and blocks of 64 KiB or more are counted apart. Large
// blocks are the ones a heap hands straight to and from the system (Wine's and Windows' heaps,
// glibc's mmap threshold), so each one costs fresh pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

constexpr size_t large_block = 64 * 1024;

struct alloc_counts {
    int64_t large_new = 0;   // operator new of large_block bytes or more
    int64_t large_curl = 0;  // libcurl's malloc, calloc and realloc of large_block bytes or more
    int64_t all_new = 0;
    int64_t all_curl = 0;
};

// The C heap with libcurl's allocations counted; a program hands these to whatever
// allocates for libcurl.
void* counted_malloc(size_t size);
void counted_free(void* p);
void* counted_realloc(void* p, size_t size);
void* counted_calloc(size_t count, size_t size);
char* counted_strdup(const char* text);

// For a program that calls libcurl itself: hands libcurl the counted functions. Must come
// before anything else initialises libcurl.
void count_curl_allocations();

alloc_counts allocation_counts();
// One line on stderr, the form bench/download/run.sh reads:
//   allocations >= 64 KiB: N (operator new A, libcurl B); all: M
void print_allocation_counts();

}  // namespace bench
