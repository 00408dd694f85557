// The Content-Range header of a ranged answer, parsed.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// A Content-Range value "bytes FIRST-LAST/TOTAL" (leading blanks and the line end allowed);
// total is -1 for "*". False for any other form, for first > last, and for last >= total.
struct content_range {
    int64_t first = -1;
    int64_t last = -1;
    int64_t total = -1;
};
bool parse_content_range(const std::string& value, content_range& out);

}  // namespace util
