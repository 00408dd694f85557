// File steps of the cache that differ between platforms: cutting a file to a length,
// forcing its data to the disk, putting a new file in place of another in one step, and
// finding the files whose names begin alike.
// Paths are byte strings in the system code page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Cuts the open file to size bytes.
bool TruncateOpenFile(std::FILE* file, uint64_t size);
// Flushes the stream and asks the system to write the file's data through to the disk.
bool FlushToDisk(std::FILE* file);
// Replaces target with source (which then no longer exists), in one step; an existing
// target is replaced, and the move is on the disk when this returns true.
bool ReplaceWithFile(const std::string& source, const std::string& target);
// The files (not folders) whose full paths begin with prefix, in no particular order.
std::vector<std::string> FilesStartingWith(const std::string& prefix);
// This process's id, for names no other process uses.
uint32_t CurrentProcessId();
