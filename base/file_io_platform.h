// What each file back end (file_io_win32.cpp, file_io_posix.cpp) provides to file_io.cpp.
#pragma once

#include <string>

namespace util {

// Rename without copying; false when the platform refuses (for example across volumes).
bool native_move(const std::wstring& source, const std::wstring& destination);
bool is_directory(const std::wstring& path);

}  // namespace util
