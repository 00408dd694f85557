// Little-endian integers in byte buffers: the order of every file format of ours (the
// configuration container, the segment store's side file, the analytics cache's frames, the
// key blobs) and of MD5's words, whatever the machine's own order.
#pragma once

#include <cstdint>
#include <string>

namespace util {

inline uint32_t load_le32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint64_t load_le64(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return uint64_t{load_le32(p)} | uint64_t{load_le32(p + 4)} << 32;
}

inline void store_le32(void* at, uint32_t value) {
    auto* p = static_cast<unsigned char*>(at);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline void store_le64(void* at, uint64_t value) {
    auto* p = static_cast<unsigned char*>(at);
    store_le32(p, static_cast<uint32_t>(value));
    store_le32(p + 4, static_cast<uint32_t>(value >> 32));
}

inline void append_le32(std::string& out, uint32_t value) {
    char bytes[4];
    store_le32(bytes, value);
    out.append(bytes, sizeof bytes);
}

inline void append_le64(std::string& out, uint64_t value) {
    char bytes[8];
    store_le64(bytes, value);
    out.append(bytes, sizeof bytes);
}

}  // namespace util
