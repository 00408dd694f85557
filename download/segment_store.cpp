// Segment store: temporary file, range bookkeeping and the progress side file.
//
// Inside the store file errors travel as thrown _FILE_ERROR records; every public operation
// catches them and reports map_file_error of the code instead. The three locks are never
// held together: a writer takes the file lock, drops it, then takes the segment lock, and
// save_progress copies the sets under the segment lock before it takes the side-file lock.
#include "segment_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "error.h"
#include "file_errors.h"
#include "little_endian.h"
#include "scoped_file.h"
#include "segment_store_platform.h"

namespace util {

namespace {

constexpr const char* set_end_failed = "SetEndOfFile() failed";
constexpr size_t record_size = 28;

[[noreturn]] void raise(const _FILE_ERROR& error) {
    throw error;
}

void check(bool ok, const _FILE_ERROR& error) {
    if (!ok) {
        raise(error);
    }
}

// Runs body and turns what it throws into an engine error code.
template <typename Body>
bool guarded(std::error_code& error, const std::wstring& path, Body&& body) {
    error.clear();
    try {
        body();
    } catch (const _FILE_ERROR& failure) {
        error = map_file_error(failure.code, path);
    } catch (...) {
        error = make_error(engine_error::failed);
    }
    return !error;
}

void put_set(std::string& out, const segment_set& set) {
    append_le32(out, static_cast<uint32_t>(set.size()));
    for (const segment& s : set) {
        append_le64(out, static_cast<uint64_t>(s.start));
        append_le64(out, static_cast<uint64_t>(s.end));
        append_le64(out, static_cast<uint64_t>(s.pos));
        append_le32(out, static_cast<uint32_t>(s.state));
    }
}

bool get_set(const std::function<bool(void*, size_t)>& read, segment_set& set) {
    unsigned char count_bytes[4];
    if (!read(count_bytes, sizeof count_bytes)) {
        return false;
    }
    // Records are read one by one so that a count larger than the data ends at the data.
    const auto count = static_cast<uint32_t>(load_le32(count_bytes));
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char r[record_size];
        if (!read(r, sizeof r)) {
            return false;
        }
        set.insert(segment(static_cast<int64_t>(load_le64(r)), static_cast<int64_t>(load_le64(r + 8)),
                           static_cast<int64_t>(load_le64(r + 16)), static_cast<int32_t>(load_le32(r + 24))));
    }
    return true;
}

enum class load_result { loaded, short_data, read_error };

load_result read_progress_file(const std::wstring& path, progress_record& record) {
    scoped_file in(file_fopen(path, "rb"));
    if (!in) {
        return load_result::read_error;
    }
    std::FILE* f = in.get();
    const bool complete =
        decode_progress([f](void* data, size_t length) { return std::fread(data, 1, length, f) == length; }, record);
    if (complete) {
        return load_result::loaded;
    }
    return std::ferror(f) ? load_result::read_error : load_result::short_data;
}

// Saved bookkeeping is adopted only when it describes the file exactly: every range inside
// it, none overlapping another, all of them together covering it. A side file damaged in a
// way that still adds up to the total would otherwise hand out ranges past the end (growing
// the temporary file) or leave a hole that no segment ever fills.
bool covers_exactly(const progress_record& scratch, int64_t total) {
    std::vector<byte_range> ranges;
    ranges.reserve(scratch.finished.size() + scratch.pending.size());
    for (const auto* set : {&scratch.finished, &scratch.pending}) {
        for (const segment& s : *set) {
            if (!s.valid() || s.end >= total) {
                return false;
            }
            ranges.push_back(s);
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const byte_range& a, const byte_range& b) { return a.start < b.start; });
    int64_t next = 0;
    for (const byte_range& r : ranges) {
        if (r.start != next) {
            return false;
        }
        next = r.end + 1;
    }
    return next == total;
}

}  // namespace

// --- byte_range ---

bool byte_range::touches(const byte_range& other) const {
    if (!valid() || !other.valid()) {
        return false;
    }
    if (overlaps(other)) {
        return true;
    }
    const int64_t gap_before = start - other.end;
    const int64_t gap_after = end - other.start;
    return gap_before == 1 || gap_before == -1 || gap_after == 1 || gap_after == -1;
}

byte_range byte_range::merge(const byte_range& other) const {
    if (!touches(other)) {
        return {};
    }
    if (overlaps(other)) {
        return {std::min(start, other.start), std::max(end, other.end)};
    }
    return start < other.start ? byte_range(start, other.end) : byte_range(other.start, end);
}

// --- file names ---

std::wstring temp_file_path(const std::wstring& target) {
    return target + L".temp";
}
std::wstring progress_file_path(const std::wstring& target) {
    return target + L".meta";
}
std::wstring progress_staging_path(const std::wstring& target) {
    return target + L".meta.temp";
}

// --- side-file codec ---

std::string encode_progress(const progress_record& record) {
    std::string out;
    out.reserve(36 + record_size * (record.in_progress.size() + record.finished.size() + record.pending.size()));
    append_le64(out, static_cast<uint64_t>(record.block_size));
    append_le64(out, static_cast<uint64_t>(record.total));
    append_le64(out, static_cast<uint64_t>(record.downloaded));
    put_set(out, record.in_progress);
    put_set(out, record.finished);
    put_set(out, record.pending);
    return out;
}

bool decode_progress(const std::function<bool(void* data, size_t length)>& read, progress_record& record) {
    unsigned char head[24];
    if (!read(head, sizeof head)) {
        return false;
    }
    record.block_size = static_cast<int64_t>(load_le64(head));
    record.total = static_cast<int64_t>(load_le64(head + 8));
    record.downloaded = static_cast<int64_t>(load_le64(head + 16));
    return get_set(read, record.in_progress) && get_set(read, record.finished) && get_set(read, record.pending);
}

bool decode_progress(const void* data, size_t size, progress_record& record) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t at = 0;
    return decode_progress(
        [&](void* out, size_t length) {
            if (size - at < length) {
                return false;
            }
            std::memcpy(out, p + at, length);
            at += length;
            return true;
        },
        record);
}

// --- segment_store ---

segment_store::~segment_store() {
    if (is_open()) {
        std::error_code ignored;
        close(false, ignored);
    }
}

bool segment_store::is_open() {
    std::lock_guard<std::mutex> hold(file_lock);
    return temp_file.is_open();
}

bool segment_store::set_size(int64_t total_size, int64_t block_length) {
    // A block of no bytes would split the file for ever.
    if (block_length <= 0 || is_open()) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    if (!finished.empty() || !in_progress.empty()) {
        return false;
    }
    total = total_size;
    block_size = block_length;
    return true;
}

bool segment_store::open(const std::wstring& target, std::error_code& error) {
    error.clear();
    if (is_open()) {
        error = make_error(engine_error::failed);
        return false;
    }
    const auto cut = target.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        int32_t code = 0;
        if (!make_folders(target.substr(0, cut), code)) {
            error = map_file_error(code, target);
            return false;
        }
    }
    _FILE_ERROR failure;
    file_handle file = file_open(temp_file_path(target), failure);
    if (!file.is_open()) {
        error = map_file_error(failure.code, target);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(file_lock);
        temp_file = file;
    }
    target_path = target;
    const bool ok = guarded(error, target, [&] {
        _FILE_ERROR step;
        const int64_t size = file_size(file, step);
        check(size >= 0, step);
        const int64_t want = total;
        if (size != want) {
            // Bytes of another size are of no use: start empty at the announced length.
            const int64_t length = std::max<int64_t>(want, 0);
            check(file_seek(file, length, step), step);
            if (!file_set_size(file, length, step)) {
                step.message = set_end_failed;
                raise(step);
            }
            check(file_seek(file, 0, step), step);
            _FILE_ERROR probe;
            if (file_exists(progress_file_path(target), probe)) {
                check(file_delete(progress_file_path(target), step), step);
            }
            // A staging file left by a kill would otherwise be taken for this file's progress.
            _FILE_ERROR ignored;
            file_delete(progress_staging_path(target), ignored);
        } else if (want > 0) {
            load_progress(want);
        }
    });
    if (!ok) {
        std::lock_guard<std::mutex> hold(file_lock);
        file_close(temp_file);
        target_path.clear();
    }
    return ok;
}

// Loads the side file of a temporary file that already has the full size. Whatever cannot
// be trusted is left out: the store then starts with empty sets and refills the file.
void segment_store::load_progress(int64_t size) {
    const std::wstring side = progress_file_path(target_path);
    const std::wstring staging = progress_staging_path(target_path);
    _FILE_ERROR probe;
    std::wstring source = side;
    if (!file_exists(side, probe)) {
        if (probe) {
            raise(probe);
        }
        // save_progress deletes the side file before it moves the staging file into its
        // place; a process killed in between leaves only the staging file.
        _FILE_ERROR staged;
        if (!file_exists(staging, staged)) {
            // Nothing tells which bytes are good: the file is refilled from scratch rather
            // than failing every later attempt on the same leftover.
            return;
        }
        source = staging;
    }
    progress_record scratch;
    switch (read_progress_file(source, scratch)) {
    case load_result::loaded:
        break;
    case load_result::short_data:
        return;
    case load_result::read_error: {
        _FILE_ERROR ignored;
        file_delete(source, ignored);
        return;
    }
    }
    if (scratch.block_size == block_size && scratch.total == size) {
        adopt(scratch);
    }
}

bool segment_store::adopt(progress_record& scratch) {
    // Ranges that were being written when the progress was saved are fetched again whole.
    for (const segment& s : scratch.in_progress) {
        scratch.pending.insert(segment(s.start, s.end));
    }
    scratch.in_progress.clear();
    // Exact cover implies that the sizes add up to the total, and it keeps the sums below
    // from overflowing on absurd ranges.
    if (!covers_exactly(scratch, total)) {
        return false;
    }
    // The count the progress figures start from is what the adopted records say is written;
    // a saved count that disagrees (damaged, or from a writer that counted outside its lock)
    // would show more than was received, even more than the whole file.
    int64_t written = 0;
    for (const segment& s : scratch.finished) {
        written += s.size();
    }
    scratch.downloaded = written;
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    downloaded = scratch.downloaded;
    finished.swap(scratch.finished);
    pending.swap(scratch.pending);
    in_progress.clear();
    return true;
}

bool segment_store::take(segment& out) {
    try {
        const int64_t size = total;
        if (size <= 0) {
            return false;
        }
        std::lock_guard<std::recursive_mutex> hold(segment_lock);
        if (pending.empty()) {
            if (!in_progress.empty() || !finished.empty()) {
                return false;
            }
            const int64_t block = block_size;
            for (int64_t first = 0; first < size;) {
                const int64_t last = block >= size - first ? size - 1 : first + block - 1;
                pending.insert(segment(first, last));
                first = last + 1;
            }
        }
        const auto next = pending.begin();
        out = segment(next->start, next->end, next->start, segment_taken);
        in_progress.insert(out);
        pending.erase(next);
        return true;
    } catch (...) {
        return false;
    }
}

bool segment_store::write(segment& seg, const void* data, int64_t length, std::error_code& error) {
    error.clear();
    if (!seg.valid() || seg.state == segment_queued || seg.state == segment_written) {
        error = make_error(engine_error::failed);
        return false;
    }
    if (length <= 0) {
        return true;
    }
    // Bytes past the segment's end belong to another segment, which may be in other hands.
    if (seg.pos < seg.start || seg.pos > seg.end || length > seg.end - seg.pos + 1) {
        error = make_error(engine_error::failed);
        return false;
    }
    if (!guarded(error, target_path, [&] {
            std::lock_guard<std::mutex> hold(file_lock);
            _FILE_ERROR step;
            check(file_seek(temp_file, seg.pos, step), step);
            check(file_write(temp_file, data, length, step), step);
        })) {
        return false;
    }
    seg.pos += length;
    seg.state = seg.pos == seg.end + 1 ? segment_written : segment_partial;
    // The count moves under the segment lock with the segment's pos, so that a saved copy
    // never counts bytes its records do not show.
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    downloaded += length;
    const auto stored = in_progress.find(seg);
    if (stored != in_progress.end()) {
        // The key (start) is unchanged; pos and state do not take part in the order.
        auto& copy = const_cast<segment&>(*stored);
        copy.pos = seg.pos;
        copy.state = seg.state;
    }
    return true;
}

bool segment_store::append(const void* data, int64_t length, std::error_code& error) {
    error.clear();
    if (length <= 0) {
        return true;
    }
    if (!guarded(error, target_path, [&] {
            std::lock_guard<std::mutex> hold(file_lock);
            _FILE_ERROR step;
            check(file_write(temp_file, data, length, step), step);
        })) {
        return false;
    }
    downloaded += length;
    return true;
}

bool segment_store::release(const segment& seg) {
    try {
        std::lock_guard<std::recursive_mutex> hold(segment_lock);
        const auto stored = in_progress.find(seg);
        if (stored == in_progress.end()) {
            return false;
        }
        in_progress.erase(stored);
        int32_t state = seg.state;
        if (state == segment_partial && seg.pos <= seg.start) {
            state = segment_taken;  // nothing of it was written after all
        } else if (state == segment_partial && seg.pos == seg.end + 1) {
            state = segment_written;
        }
        switch (state) {
        case segment_taken:
            pending.insert(segment(seg.start, seg.end));
            return true;
        case segment_partial:
            if (seg.pos > seg.end) {
                pending.insert(segment(seg.start, seg.end));  // a pos past the end proves nothing
                return false;
            }
            finished.insert(segment(seg.start, seg.pos - 1, seg.pos - 1, segment_written));
            pending.insert(segment(seg.pos, seg.end));
            merge_finished();
            return true;
        case segment_written:
            finished.insert(seg);
            merge_finished();
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

void segment_store::merge_finished() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    segment_set merged;
    segment acc;
    for (const segment& s : finished) {
        if (acc.valid() && acc.touches(s)) {
            const byte_range joined = acc.merge(s);
            acc = segment(joined.start, joined.end, std::max(acc.pos, s.pos), acc.state);
        } else {
            if (acc.valid()) {
                merged.insert(acc);
            }
            acc = s;
        }
    }
    if (acc.valid()) {
        merged.insert(acc);
    }
    if (merged.size() != finished.size()) {
        finished.swap(merged);
    }
}

bool segment_store::is_complete() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    return finished.size() == 1 && finished.begin()->start == 0 && finished.begin()->end == total - 1;
}

bool segment_store::save_progress(std::error_code& error) {
    const std::wstring target = target_path;
    if (target.empty()) {
        error = make_error(engine_error::failed);  // not open: no file to name the side file after
        return false;
    }
    progress_record copy;
    try {
        std::lock_guard<std::recursive_mutex> hold(segment_lock);
        copy.block_size = block_size;
        copy.total = total;
        copy.downloaded = downloaded;
        copy.in_progress = in_progress;
        copy.finished = finished;
        copy.pending = pending;
    } catch (...) {
        error = make_error(engine_error::failed);
        return false;
    }
    return guarded(error, target, [&] {
        const std::string bytes = encode_progress(copy);
        const std::wstring side = progress_file_path(target);
        const std::wstring staging = progress_staging_path(target);
        std::lock_guard<std::mutex> hold(progress_file_lock);
        _FILE_ERROR step;
        // The record claims bytes as written: they reach the disk before the claim does, or
        // a power loss could leave a side file that calls zeros finished. Every byte the copy
        // counts was written before the copy was taken. The flush runs without the file lock,
        // so that the workers go on writing meanwhile; only this thread closes the file.
        file_handle data;
        {
            std::lock_guard<std::mutex> file_hold(file_lock);
            data = temp_file;
        }
        check(file_flush(data, step), step);
        file_handle out = file_open(staging, step);
        check(out.is_open(), step);
        // A staging file that was not written whole never replaces the side file.
        const bool written =
            file_set_size(out, 0, step) && file_write(out, bytes.data(), static_cast<int64_t>(bytes.size()), step);
        file_close(out);
        check(written, step);
        _FILE_ERROR ignored;
        file_delete(side, ignored);
        if (!file_move(staging, side, step)) {
            check(file_copy(staging, side, step), step);
            check(file_delete(staging, step), step);
        }
        // The new name on the disk too. Without it a power loss leaves the older record or the
        // staging copy, both true (their bytes were flushed before them), so a folder that
        // cannot be flushed costs progress, never correctness.
        const auto cut = target.find_last_of(L"\\/");
        folder_flush(cut == std::wstring::npos ? std::wstring(L".") : target.substr(0, cut + 1), ignored);
    });
}

bool segment_store::close(bool finished_flag, std::error_code& error) {
    error.clear();
    {
        std::lock_guard<std::mutex> hold(file_lock);
        file_close(temp_file);
    }
    const std::wstring target = target_path;
    if (finished_flag) {
        if (total > 0 && !is_complete()) {
            error = make_error(engine_error::failed);
            return false;
        }
        const std::wstring temp = temp_file_path(target);
        if (!guarded(error, temp, [&] {
                _FILE_ERROR step;
                check(file_move(temp, target, step), step);
            })) {
            return false;
        }
        _FILE_ERROR ignored;
        file_delete(progress_file_path(target), ignored);
        file_delete(progress_staging_path(target), ignored);
    }
    reset_bookkeeping();
    return true;
}

void segment_store::reset_bookkeeping() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    in_progress.clear();
    finished.clear();
    pending.clear();
    total = -1;
    block_size = default_block_size;
    downloaded = 0;
    target_path.clear();
}

bool segment_store::rewind(std::error_code& error) {
    if (!guarded(error, target_path, [&] {
            std::lock_guard<std::mutex> hold(file_lock);
            _FILE_ERROR step;
            const int64_t length = std::max<int64_t>(total, 0);
            if (!file_set_size(temp_file, length, step)) {
                step.message = set_end_failed;
                raise(step);
            }
            check(file_seek(temp_file, 0, step), step);
        })) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    in_progress.clear();
    finished.clear();
    pending.clear();
    downloaded = 0;
    return true;
}

bool segment_store::mark_appended_complete() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    const int64_t size = total;
    if (size < 0 || downloaded != size || !in_progress.empty()) {
        return false;
    }
    pending.clear();
    finished.clear();
    if (size > 0) {
        finished.insert(segment(0, size - 1, size, segment_written));
    }
    return true;  // an announced size of 0 is complete with no byte at all
}

segment_set segment_store::in_progress_segments() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    return in_progress;
}

segment_set segment_store::finished_segments() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    return finished;
}

segment_set segment_store::pending_segments() {
    std::lock_guard<std::recursive_mutex> hold(segment_lock);
    return pending;
}

std::string segment_store::render_finished() {
    std::string out;
    for (const segment& s : finished_segments()) {
        char line[64];
        std::snprintf(line, sizeof line, "[%08llx, %08llx]\n", static_cast<unsigned long long>(s.start),
                      static_cast<unsigned long long>(s.end));
        out += line;
    }
    return out;
}

}  // namespace util
