// What the program's log needs of the platform: a clock with the thread, a folder made safe,
// and files that are created new, written whole and moved in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "log.h"

namespace base::log_platform {

log_stamp now();
// Makes folder (and any missing folder above it) ready for the log: created with the log's own
// access rules, and, where it exists already, a folder of its own (no link or mount point) given
// those rules anew; the folders stay what they are until release_folder. False when it cannot
// be made so.
bool prepare_folder(const std::wstring& folder);
// Lets go of what prepare_folder holds (the folders themselves stay).
void release_folder();
// A new, empty file at path: whatever is at that name is removed first (a link itself, never
// what it points to), and a file that is not then a single new file is refused. -1 on failure.
intptr_t create_new_file(const std::wstring& path);
bool write_all(intptr_t file, const char* data, size_t size);
void close_file(intptr_t file);
// Renames from to to, replacing a file (or link) at to; false when from is not there.
bool move_replacing(const std::wstring& from, const std::wstring& to);
void remove_file(const std::wstring& path);
std::wstring default_folder();

}  // namespace base::log_platform
