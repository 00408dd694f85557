/*
 * Takes the length from fstat without moving the stream position; a pipe or device gives -1.
 */
#include <sys/stat.h>

#include "file_size.h"

namespace config {

int64_t open_file_size(std::FILE* file) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

}  // namespace config
