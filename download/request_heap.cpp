// Where libcurl's memory comes from: the receive-buffer pool in front of the heap, and the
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

// libcurl (7.88) allocates an easy handle's receive buffer when a transfer connects and frees
// it when the transfer is done, so a worker that reuses its handle for every segment still got
// a fresh 512 KiB block per segment. Heaps hand blocks of that size straight to and from the
// system (Wine's and Windows' heaps through VirtualAlloc / VirtualFree), and every such block
// costs page faults and, when it is unmapped, TLB shoot-downs on all threads. The blocks of
// exactly that size are therefore kept in a few slots and handed out again; everything else
// goes to the heap. A slot's block is never given back: there are at most as many as handles
// transferring at once.
class receive_buffer_pool {
public:
    // libcurl asks for the buffer size plus one byte for a terminating zero.
    static constexpr size_t block_bytes = static_cast<size_t>(receive_buffer_size) + 1;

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
                s.block = underlying_heap.allocate(block_bytes);
                s.state.store(s.block ? busy : empty, std::memory_order_release);
                if (s.block) {
                    return s.block;
                }
                break;
            }
        }
        return underlying_heap.allocate(block_bytes);  // all slots in use: an ordinary block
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

    slot slots_[16];
};

receive_buffer_pool receive_buffers;

void* curl_malloc(size_t size) {
    return size == receive_buffer_pool::block_bytes ? receive_buffers.take() : underlying_heap.allocate(size);
}

void curl_free(void* p) {
    if (p && !receive_buffers.give_back(p)) {
        underlying_heap.release(p);
    }
}

void* curl_realloc(void* p, size_t size) {
    if (!p) {
        return curl_malloc(size);
    }
    if (!receive_buffers.owns(p)) {
        return underlying_heap.reallocate(p, size);
    }
    if (size == receive_buffer_pool::block_bytes) {
        return p;
    }
    // A pooled block changing size (a buffer size set between transfers): move it out.
    void* moved = curl_malloc(size);
    if (moved) {
        std::memcpy(moved, p, std::min(size, receive_buffer_pool::block_bytes));
        receive_buffers.give_back(p);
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
    if (count * size == receive_buffer_pool::block_bytes) {
        void* p = receive_buffers.take();
        if (p) {
            std::memset(p, 0, count * size);
        }
        return p;
    }
    return underlying_heap.allocate_zeroed(count, size);
}

}  // namespace

void set_request_heap(const heap_functions& heap) {
    if (!heap_fixed.load()) {
        underlying_heap = heap;
    }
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
