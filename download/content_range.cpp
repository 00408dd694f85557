// The Content-Range header of a 206 answer.
#include "content_range.h"

#include <cctype>
#include <cstdint>

namespace util {

namespace {

// Digits at value[i...] -> number; false when there are none or the number overflows.
bool read_number(const std::string& value, size_t& i, int64_t& out) {
    out = 0;
    // The start is kept so that an empty run of digits can be told from the number 0.
    const size_t begin = i;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        // Keeps out * 10 + 9 within int64_t whatever digit follows.
        if (out > (INT64_MAX - 9) / 10) {
            return false;
        }
        out = out * 10 + (value[i] - '0');
    }
    return i > begin;
}

}  // namespace

// For "bytes 0-99/100" and a line end, first is 0, last 99 and total 100, and i stops at 16, the
// value's length.
bool parse_content_range(const std::string& value, content_range& out) {
    out = content_range{};
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) {
        ++i;
    }
    if (value.compare(i, 6, "bytes ") != 0) {
        return false;
    }
    i += 6;
    while (i < value.size() && value[i] == ' ') {
        ++i;
    }
    // Parsed into a local, so that a refused value leaves out with -1 in its fields.
    content_range r;
    // Each separator is read only after the check that i is still inside the value.
    if (!read_number(value, i, r.first) || i >= value.size() || value[i++] != '-' || !read_number(value, i, r.last) ||
        i >= value.size() || value[i++] != '/') {
        return false;
    }
    // The asterisk is skipped and total keeps its -1.
    if (i < value.size() && value[i] == '*') {
        ++i;
    } else if (!read_number(value, i, r.total)) {
        return false;
    }
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n')) {
        ++i;
    }
    if (i != value.size() || r.first > r.last || (r.total >= 0 && r.last >= r.total)) {
        return false;
    }
    out = r;
    return true;
}

}  // namespace util
