// Fuzzes the reader of the progress side file ("<target>.meta"): first the decoder on its
// own, then a real store that finds the input as the side file of a full-size temporary file.
// Whatever the input, the store either ignores it or adopts bookkeeping that covers the
// file exactly, and it never writes outside the file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_io.h"
#include "segment_store.h"

namespace {

int64_t le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return static_cast<int64_t>(v);
}

const std::wstring& work_target() {
    static const std::wstring target = [] {
        char folder[] = "/tmp/au-meta-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::abort();
        }
        static std::string made = folder;
        std::atexit([] {
            for (const char* name : {"/package.exe.temp", "/package.exe.meta", "/package.exe.meta.temp"}) {
                ::unlink((made + name).c_str());
            }
            ::rmdir(made.c_str());
        });
        return util::utf8_to_wide(made + "/package.exe");
    }();
    return target;
}

void write_file(const std::wstring& path, const void* data, size_t size) {
    std::FILE* f = util::file_fopen(path, "wb");
    if (f == nullptr) {
        std::abort();
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void check_cover(util::segment_store& store, int64_t total) {
    std::vector<util::byte_range> all;
    for (const auto& set : {store.finished_segments(), store.pending_segments(), store.in_progress_segments()}) {
        all.insert(all.end(), set.begin(), set.end());
    }
    if (all.empty()) {
        return;  // nothing adopted
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    int64_t next = 0;
    for (const auto& r : all) {
        if (r.start != next || !r.valid()) {
            std::abort();
        }
        next = r.end + 1;
    }
    if (next != total || store.downloaded.load() < 0 || store.downloaded.load() > total) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    util::progress_record record;
    if (util::decode_progress(data, size, record)) {
        util::progress_record again;
        const std::string bytes = util::encode_progress(record);
        if (!util::decode_progress(bytes.data(), bytes.size(), again) || util::encode_progress(again) != bytes) {
            std::abort();
        }
    }
    if (size < 16) {
        return 0;
    }
    // Sizes from the input itself, so that the header can match and the records get judged;
    // bounded so that the temporary file stays small.
    const int64_t block = le64(data);
    const int64_t total = le64(data + 8);
    if (block <= 0 || total <= 0 || total > (1 << 16) || total / block > 4096) {
        return 0;
    }
    const std::wstring& target = work_target();
    write_file(util::progress_file_path(target), data, size);
    {
        std::string zeros(static_cast<size_t>(total), '\0');
        write_file(util::temp_file_path(target), zeros.data(), zeros.size());
    }
    util::segment_store store;
    std::error_code error;
    if (!store.set_size(total, block) || !store.open(target, error)) {
        std::abort();
    }
    check_cover(store, total);
    util::segment seg;
    const char byte = 'x';
    for (int i = 0; i < 64 && store.take(seg); ++i) {
        if (!store.write(seg, &byte, 1, error) || !store.release(seg)) {
            std::abort();
        }
    }
    check_cover(store, total);
    store.close(false, error);
    util::_FILE_ERROR e;
    util::file_handle temp = util::file_open(util::temp_file_path(target), e);
    const int64_t length = util::file_size(temp, e);
    util::file_close(temp);
    if (length != total) {
        std::abort();  // a take or write reached past the end of the file
    }
    return 0;
}
