// Length of an open stdio file, wide enough for files above 2 GiB on a 32-bit build.
#pragma once

#include <cstdint>
#include <cstdio>

namespace config {

// -1 when the length cannot be read or the stream is not a regular file.
int64_t open_file_size(std::FILE* file);

}  // namespace config
