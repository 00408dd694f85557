/*
 * Moves whole files between disk and memory, reporting failure as false plus a reason. Reading
 * measures the open file first and then demands exactly that many bytes. Writing goes through
 * create_file, replace_file and remove_file, which each platform supplies, and the target is
 * touched only by the final rename.
 */
#include "files.h"

#include <memory>

#include "file_io.h"
#include "file_size.h"
#include "pack.h"
#include "scoped_file.h"

namespace cnfpack {

namespace {

// The cast to uint8_t keeps bytes from 0x80 up from being sign-extended where char is signed; 0xAF
// gives "af".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[(static_cast<uint8_t>(c) >> 4) & 15];
        out += digits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

}  // namespace

bool read_file(const std::string& path, uint64_t max_size, std::string& bytes, std::string& error) {
    util::scoped_file f(util::file_fopen(util::utf8_to_wide(path), "rb"));
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    const int64_t size = config::open_file_size(f.get());
    if (size < 0) {
        error = "cannot read " + path + " (not a regular file)";
        return false;
    }
    // The limit is checked before the buffer is allocated, so an oversized file costs no memory.
    // The negative case must come first, since the cast would turn it into a huge number.
    if (static_cast<uint64_t>(size) > max_size) {
        error = path + " is too large: " + std::to_string(size) + " bytes, at most " + std::to_string(max_size);
        return false;
    }
    try {
        bytes.assign(static_cast<size_t>(size), '\0');
    } catch (const std::exception&) {
        error = path + " does not fit in memory";
        return false;
    }
    // A short read is an error, for instance when the file shrank after it was measured. An empty
    // file asks for 0 bytes, gets 0 and succeeds.
    if (std::fread(&bytes[0], 1, bytes.size(), f.get()) != bytes.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool write_file_whole(const std::string& path, const std::string& bytes, bool secret, std::string& error) {
    // Six random bytes give 12 hex digits, so parallel runs do not share a temporary name.
    // random_bytes may throw, which happens before any file exists.
    const std::string temp = path + ".tmp-" + hex(random_bytes(6));
    util::scoped_file f(create_file(temp, secret));
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() && std::fflush(f.get()) == 0;
    // The file is closed before the rename because a late write error can still show at close, and
    // Windows does not rename a file held open this way. The || below stops at the first failure,
    // so incomplete content never replaces path.
    const bool closed = util::close_file(f);
    if (!written || !closed || !replace_file(temp, path)) {
        remove_file(temp);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool path_exists(const std::string& path) {
    util::_FILE_ERROR ignored;
    return util::file_exists(util::utf8_to_wide(path), ignored);
}

}  // namespace cnfpack
