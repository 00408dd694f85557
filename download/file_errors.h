// The engine's reading of a failed file operation: a system error code of the file layer
// (base/file_io.h) becomes one of the engine's error codes (error.h).
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "file_io.h"

namespace util {

// System file-error code -> engine error code.
std::error_code map_file_error(int32_t code, const std::wstring& path);
// The disk-full half of map_file_error once the volume's kind is known; separate so that
// the FAT rule can be exercised on machines that cannot mount a FAT volume.
std::error_code map_disk_full(volume_type kind, const std::wstring& path);

}  // namespace util
