// Helpers shared by the segment store tests: a deterministic body, writing a segment's true
// bytes, and the side-file layout built by hand (not by the store's own encoder).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "error.h"
#include "segment_store.h"
#include "temp_dir.h"

namespace store_test {

// Byte at an offset of the body being "downloaded"; differs between neighbouring offsets and
// between blocks, so a byte written at the wrong place shows.
inline char body_byte(int64_t offset) {
    return static_cast<char>((offset * 131 + (offset >> 9) * 7 + 17) & 0xFF);
}

inline std::string body(int64_t from, int64_t length) {
    std::string out(static_cast<size_t>(length), '\0');
    for (int64_t i = 0; i < length; ++i) {
        out[static_cast<size_t>(i)] = body_byte(from + i);
    }
    return out;
}

// Writes up to length of the segment's true bytes from its pos; returns the bytes written.
inline int64_t write_part(util::segment_store& store, util::segment& seg, int64_t length) {
    length = std::min(length, seg.end - seg.pos + 1);
    const std::string bytes = body(seg.pos, length);
    std::error_code error;
    EXPECT_TRUE(store.write(seg, bytes.data(), length, error)) << error.message();
    return length;
}

// Takes every segment that is waiting and writes it whole; returns the bytes written.
inline int64_t drain(util::segment_store& store) {
    int64_t written = 0;
    util::segment seg;
    while (store.take(seg)) {
        written += write_part(store, seg, seg.size());
        EXPECT_TRUE(store.release(seg));
    }
    return written;
}

inline std::string le64(int64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
    }
    return out;
}

inline std::string le32(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

inline std::string record(int64_t start, int64_t end, int64_t pos, int32_t state) {
    return le64(start) + le64(end) + le64(pos) + le32(static_cast<uint32_t>(state));
}

struct side_segment {
    int64_t start, end, pos;
    int32_t state;
};

inline std::string side_set(std::initializer_list<side_segment> segments) {
    std::string out = le32(static_cast<uint32_t>(segments.size()));
    for (const auto& s : segments) {
        out += record(s.start, s.end, s.pos, s.state);
    }
    return out;
}

inline std::string side_file(int64_t block, int64_t total, int64_t downloaded,
                             std::initializer_list<side_segment> in_progress,
                             std::initializer_list<side_segment> finished,
                             std::initializer_list<side_segment> pending) {
    return le64(block) + le64(total) + le64(downloaded) + side_set(in_progress) + side_set(finished) +
           side_set(pending);
}

inline std::error_code engine(util::engine_error value) {
    return util::make_error(value);
}

}  // namespace store_test
