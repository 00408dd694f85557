// What each platform file of the segment store (segment_store_win32.cpp,
// segment_store_posix.cpp) provides to segment_store.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// Creates folder and any missing folders above it. On failure code holds the Windows
// system error code (the POSIX side maps errno onto those numbers).
bool make_folders(const std::wstring& folder, int32_t& code);

}  // namespace util
