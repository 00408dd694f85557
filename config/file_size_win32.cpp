/*
 * Takes the length from _fstati64, whose size field is 64-bit, without moving the stream position.
 */
#include <sys/stat.h>

#include "file_size.h"

namespace config {

int64_t open_file_size(std::FILE* file) {
    struct _stati64 st {};
    if (::_fstati64(::_fileno(file), &st) != 0 || (st.st_mode & _S_IFREG) == 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

}  // namespace config
