// The download engine's disk side: one target file's bytes in a pre-sized temporary file
// (target + ".temp"), the bookkeeping of which byte ranges are waiting, handed out or
// written, and a binary progress side file (target + ".meta", always written through
// target + ".meta.temp") that lets an interrupted download resume.
//
// Threads: workers call take / write / release concurrently; the downloader's own thread
// calls save_progress and is_complete and reads `downloaded`. Three internal locks guard
// the sets, the temporary file and the side file; no operation holds two of them at once.
// Failures are reported as engine error codes (download/error.h); nothing throws out of
// the store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "file_io.h"

namespace util {

// Inclusive range of byte offsets.
struct byte_range {
    int64_t start = -1;
    int64_t end = -1;

    constexpr byte_range() = default;
    constexpr byte_range(int64_t first, int64_t last) : start(first), end(last) {}

    bool valid() const { return start >= 0 && start <= end; }
    int64_t size() const { return valid() ? end - start + 1 : 0; }
    bool overlaps(const byte_range& other) const { return end >= other.start && start <= other.end; }
    bool touches(const byte_range& other) const;
    // The union of two touching ranges; {-1, -1} when they do not touch.
    byte_range merge(const byte_range& other) const;

    bool operator==(const byte_range& other) const { return start == other.start && end == other.end; }
    bool operator!=(const byte_range& other) const { return !(*this == other); }
};

// Segment states, as stored in the side file.
enum segment_state : int32_t {
    segment_queued = 0,   // waiting in `pending`
    segment_taken = 1,    // handed out, nothing written
    segment_partial = 2,  // written up to pos - 1
    segment_written = 3   // written up to end
};

struct segment : byte_range {
    int64_t pos = 0;    // next offset to write
    int32_t state = 0;  // segment_state

    constexpr segment() = default;
    constexpr segment(int64_t first, int64_t last, int64_t next = 0, int32_t st = segment_queued)
        : byte_range(first, last), pos(next), state(st) {}

    bool operator==(const segment& other) const {
        return start == other.start && end == other.end && pos == other.pos && state == other.state;
    }
    bool operator!=(const segment& other) const { return !(*this == other); }
};

// Sets of segments are keyed by start alone: one segment per start, and inserting a segment
// whose start is present leaves the set unchanged.
struct segment_by_start {
    bool operator()(const segment& a, const segment& b) const { return a.start < b.start; }
};
using segment_set = std::set<segment, segment_by_start>;

// Names of the three files next to the target.
std::wstring temp_file_path(const std::wstring& target);         // target + ".temp"
std::wstring progress_file_path(const std::wstring& target);     // target + ".meta"
std::wstring progress_staging_path(const std::wstring& target);  // target + ".meta.temp"

// Content of a progress side file.
struct progress_record {
    int64_t block_size = 0;
    int64_t total = -1;
    int64_t downloaded = 0;
    segment_set in_progress;
    segment_set finished;
    segment_set pending;
};

// Side-file byte layout (little-endian, packed): block size, total, downloaded (8 bytes
// each), then for in_progress, finished and pending in that order a 4-byte count followed
// by 28-byte records (start, end, pos: 8 bytes each; state: 4 bytes), ascending start.
std::string encode_progress(const progress_record& record);
// Reads records from a byte source until the layout is complete. `read` fills exactly
// `length` bytes and returns false when the source ends first. False when the data ends
// before all fields and records; trailing bytes are not looked at.
bool decode_progress(const std::function<bool(void* data, size_t length)>& read, progress_record& record);
bool decode_progress(const void* data, size_t size, progress_record& record);

class segment_store {
public:
    static constexpr int64_t default_block_size = 1048576;

    segment_store() = default;
    ~segment_store();
    segment_store(const segment_store&) = delete;
    segment_store& operator=(const segment_store&) = delete;

    // Fixes the final size (-1: not announced) and the split length. Refused while the
    // temporary file is open or once a segment was handed out or written.
    bool set_size(int64_t total_size, int64_t block_length);

    // Creates the target's folder if needed, opens (or creates) the temporary file, sizes it
    // to the total and loads saved progress when the temporary file already had that size.
    bool open(const std::wstring& target, std::error_code& error);

    // Hands out the next waiting segment (pos = start, state segment_taken); false when
    // nothing is waiting now or the size is not known.
    bool take(segment& out);

    // Writes length bytes at the segment's pos and advances pos and state. A write that
    // would run past the segment's end is refused with `failed` and writes nothing, so a
    // caller must cut a body to end - pos + 1 bytes.
    bool write(segment& seg, const void* data, int64_t length, std::error_code& error);

    // Writes at the temporary file's current position (downloads without bookkeeping).
    bool append(const void* data, int64_t length, std::error_code& error);

    // Gives a handed-out segment back: its written prefix is recorded as finished, the rest
    // waits again.
    bool release(const segment& seg);

    // One finished range covers the whole file.
    bool is_complete();

    // Flushes the temporary file's data to the disk, then writes the bookkeeping that claims
    // it to the side file (through the staging file, flushed before it is renamed) and flushes
    // the folder that holds the new name. A failed data flush writes no record.
    bool save_progress(std::error_code& error);

    // Closes the temporary file; with finished set, moves a complete temporary file to the
    // target and deletes the side file. Without it, the temporary and side files stay for a
    // later resume.
    bool close(bool finished, std::error_code& error);

    // --- for downloads without range bookkeeping (append) ---

    // Starts the appended body again from offset 0: the temporary file keeps its pre-size
    // (or is emptied when the size is not announced) and `downloaded` returns to 0.
    bool rewind(std::error_code& error);
    // Records an appended body as the whole file when exactly `total` bytes were appended,
    // so that close(true) accepts it. False (nothing changed) otherwise.
    bool mark_appended_complete();

    // --- read-only views ---

    int64_t total_size() const { return total.load(); }
    int64_t segment_size() const { return block_size.load(); }
    bool is_open();
    segment_set in_progress_segments();
    segment_set finished_segments();
    segment_set pending_segments();
    // The finished ranges, one "[%08llx, %08llx]\n" line per range.
    std::string render_finished();

    // Bytes written so far; atomic so that the downloader may read it while workers write.
    // Changed only by the store.
    std::atomic<int64_t> downloaded{0};

private:
    void load_progress(int64_t size);
    bool adopt(progress_record& scratch);
    void merge_finished();
    void reset_bookkeeping();

    std::atomic<int64_t> block_size{default_block_size};
    std::atomic<int64_t> total{-1};
    segment_set in_progress;
    segment_set finished;
    segment_set pending;
    std::wstring target_path;
    file_handle temp_file;

    std::recursive_mutex segment_lock;  // the three sets
    std::mutex file_lock;               // temp_file and its position
    std::mutex progress_file_lock;      // writers of the side file
};

}  // namespace util
