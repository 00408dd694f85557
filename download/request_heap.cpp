// Where libcurl's memory comes from: the pools of its large blocks in front of the heap, and the
// process-wide set-up that installs it.
#include "request_heap.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace util {

namespace {

heap_functions underlying_heap = {std::malloc, std::free, std::realloc, std::calloc};
std::atomic<bool> heap_fixed{false};

// What libcurl asked of the request layer, and how many of those requests became blocks of
// 64 KiB or more from the heap: a program can tell that its libcurl really allocates here
// (the count of calls is not 0) and that the large blocks are reused (their count stays near
// the number of handles).
constexpr size_t large_block_bytes = 64 * 1024;
std::atomic<int64_t> calls_seen{0};
std::atomic<int64_t> large_from_heap{0};

void note_heap_block(size_t size) {
    if (size >= large_block_bytes) {
        large_from_heap.fetch_add(1, std::memory_order_relaxed);
    }
}

void* heap_allocate(size_t size) {
    note_heap_block(size);
    return underlying_heap.allocate(size);
}

void* heap_reallocate(void* p, size_t size) {
    note_heap_block(size);
    return underlying_heap.reallocate(p, size);
}

void* heap_allocate_zeroed(size_t count, size_t size) {
    note_heap_block(count * size);
    return underlying_heap.allocate_zeroed(count, size);
}

// libcurl (7.88) allocates two large blocks per transfer and frees them when the transfer is
// done, so a worker that reuses its handle for every segment still got fresh ones for every
// segment: the receive buffer (512 KiB, allocated when a transfer connects) and, for every
// request over TLS, a copy of the request in a buffer of the upload buffer's size (64 KiB; TLS
// wants the same pointer again when a send has to be repeated). Heaps hand blocks of the first
// size straight to and from the system (Wine's and Windows' heaps through VirtualAlloc /
// VirtualFree), and every such block costs page faults and, when it is unmapped, TLB
// shoot-downs on all threads. Blocks of exactly those sizes are therefore kept in a few slots
// and handed out again; everything else goes to the heap. A slot's block is never given back:
// there are at most as many as handles transferring at once.
class block_pool {
public:
    explicit block_pool(size_t block_bytes) : block_bytes_(block_bytes) {}

    size_t block_bytes() const { return block_bytes_; }

    void* take() {
        for (slot& s : slots_) {
            int expected = idle;
            if (s.state.compare_exchange_strong(expected, busy, std::memory_order_acquire)) {
                return s.block;
            }
        }
        for (slot& s : slots_) {
            int expected = empty;
            if (s.state.compare_exchange_strong(expected, filling, std::memory_order_acquire)) {
                s.block = heap_allocate(block_bytes_);
                s.state.store(s.block ? busy : empty, std::memory_order_release);
                if (s.block) {
                    return s.block;
                }
                break;
            }
        }
        return heap_allocate(block_bytes_);  // all slots in use: an ordinary block
    }

    // False when p is not one of the slots' blocks.
    bool give_back(void* p) {
        slot* s = find(p);
        if (s) {
            s->state.store(idle, std::memory_order_release);
        }
        return s != nullptr;
    }

    bool owns(void* p) { return find(p) != nullptr; }

private:
    enum : int { empty = 0, filling = 1, busy = 2, idle = 3 };
    struct slot {
        std::atomic<int> state{empty};
        void* block = nullptr;  // written only while filling; stays until the process ends
    };
    // A block is handed out only in the busy state, and its slot's pointer is written only
    // before that (filling): reading the pointer of a busy slot races with nothing.
    slot* find(void* p) {
        for (slot& s : slots_) {
            if (s.state.load(std::memory_order_acquire) == busy && s.block == p) {
                return &s;
            }
        }
        return nullptr;
    }

    const size_t block_bytes_;
    slot slots_[16];
};

// libcurl asks for the receive buffer's size plus one byte for a terminating zero; the request
// copy has libcurl's default upload buffer size, which no request of ours changes.
block_pool receive_buffers(static_cast<size_t>(receive_buffer_size) + 1);
block_pool request_copies(64 * 1024);

block_pool* pool_for(size_t size) {
    if (size == receive_buffers.block_bytes()) {
        return &receive_buffers;
    }
    return size == request_copies.block_bytes() ? &request_copies : nullptr;
}

block_pool* pool_owning(void* p) {
    if (receive_buffers.owns(p)) {
        return &receive_buffers;
    }
    return request_copies.owns(p) ? &request_copies : nullptr;
}

void* curl_malloc(size_t size) {
    calls_seen.fetch_add(1, std::memory_order_relaxed);
    block_pool* pool = pool_for(size);
    return pool ? pool->take() : heap_allocate(size);
}

void curl_free(void* p) {
    if (!p) {
        return;
    }
    block_pool* pool = pool_owning(p);
    if (pool) {
        pool->give_back(p);
    } else {
        underlying_heap.release(p);
    }
}

void* curl_realloc(void* p, size_t size) {
    if (!p) {
        return curl_malloc(size);
    }
    block_pool* pool = pool_owning(p);
    if (!pool) {
        calls_seen.fetch_add(1, std::memory_order_relaxed);
        return heap_reallocate(p, size);
    }
    if (size == pool->block_bytes()) {
        return p;
    }
    // A pooled block changing size (a buffer size set between transfers): move it out.
    void* moved = curl_malloc(size);
    if (moved) {
        std::memcpy(moved, p, std::min(size, pool->block_bytes()));
        pool->give_back(p);
    }
    return moved;
}

char* curl_strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(curl_malloc(size));
    if (copy) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void* curl_calloc(size_t count, size_t size) {
    if (count != 0 && size > SIZE_MAX / count) {
        return nullptr;
    }
    block_pool* pool = pool_for(count * size);
    if (pool) {
        void* p = curl_malloc(count * size);
        if (p) {
            std::memset(p, 0, count * size);
        }
        return p;
    }
    calls_seen.fetch_add(1, std::memory_order_relaxed);
    return heap_allocate_zeroed(count, size);
}

}  // namespace

void set_request_heap(const heap_functions& heap) {
    if (!heap_fixed.load()) {
        underlying_heap = heap;
    }
}

request_heap_counts request_heap_statistics() {
    return {calls_seen.load(), large_from_heap.load()};
}

void request_global_init() {
    static const bool done = [] {
        heap_fixed.store(true);
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_malloc, curl_free, curl_realloc, curl_strdup, curl_calloc);
        return true;
    }();
    (void)done;
}

}  // namespace util
