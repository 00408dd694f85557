// The owner of a stdio stream: closes it when it goes, on every path. A writer that must know
// whether its data reached the file takes the stream back with close_file.
#pragma once

#include <cstdio>
#include <memory>

namespace util {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using scoped_file = std::unique_ptr<std::FILE, file_closer>;

// Closes the stream now; true when it was open and fclose reports everything written.
inline bool close_file(scoped_file& file) {
    return file && std::fclose(file.release()) == 0;
}

}  // namespace util
