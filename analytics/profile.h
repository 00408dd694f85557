// INI values through the platform's profile-string functions, which read or write the file
// as a whole on every call. Values are read whole, however long: a path cut at a fixed
// buffer size would silently name another file.
#pragma once

#include <cstdint>
#include <string>

std::string ReadProfileText(const char* section, const char* key, const char* fallback, const std::string& file);
int32_t ReadProfileInt(const char* section, const char* key, int32_t fallback, const std::string& file);
bool WriteProfileText(const char* section, const char* key, const std::string& value, const std::string& file);

// The folder part of a path, up to and including its last backslash; empty without one.
std::string FolderOf(const std::string& path);
// The running program's folder with its final backslash, ".\\" when it cannot be read.
std::string ModuleFolder();
