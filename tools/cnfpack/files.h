// Whole-file reads and all-or-nothing writes for the packer. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cnfpack {

// Fails with a one-line reason when the file cannot be opened or read, or exceeds max_size.
bool read_file(const std::string& path, uint64_t max_size, std::string& bytes, std::string& error);

// Writes a temporary file beside path and renames it over path, so that path holds either
// its old content or all of the new. secret: readable by the owner only (where supported).
bool write_file_whole(const std::string& path, const std::string& bytes, bool secret, std::string& error);

bool path_exists(const std::string& path);

// Platform halves.
std::FILE* create_file(const std::string& path, bool secret);
bool replace_file(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);

}  // namespace cnfpack
