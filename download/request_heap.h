// Where libcurl's memory comes from, and the process-wide set-up that must come first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace util {

// libcurl hands the body over in pieces of this size at most. Large pieces keep the number of
// write calls low, which matters on Windows (and a lot under Wine). The receive-buffer pool
// keeps blocks of exactly this size.
constexpr long receive_buffer_size = 512 * 1024;

// Makes libcurl's process-wide set-up happen once, before any thread creates a handle. libcurl
// then allocates through the request layer, which keeps the handles' receive buffers for reuse
// instead of returning them to the heap after every transfer.
void request_global_init();

// libcurl's allocations through the request layer so far, and how many of them became blocks
// of 64 KiB or more from the heap. calls stays 0 when libcurl was initialised before
// request_global_init (it then allocates with the C library directly).
struct request_heap_counts {
    int64_t calls = 0;
    int64_t large_blocks = 0;
};
request_heap_counts request_heap_statistics();

// The heap the request layer's allocations finally come from: the C library's unless a
// benchmark counts them. Only a call before the first request_global_init has an effect.
struct heap_functions {
    void* (*allocate)(size_t size);
    void (*release)(void* block);
    void* (*reallocate)(void* block, size_t size);
    void* (*allocate_zeroed)(size_t count, size_t size);
};
void set_request_heap(const heap_functions& heap);

}  // namespace util
