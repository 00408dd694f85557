// The program runs with administrator rights from folders like Downloads, where anyone's files
// land: libraries are looked for in System32 only.
#pragma once

#include <functional>

// Finds a kernel32 function by name; the program's own is GetProcAddress on kernel32.
using KernelLookup = std::function<void*(const char* name)>;
void* LookUpInKernel32(const char* name);

// Call first, before anything may load a library. Where SetDefaultDllDirectories exists
// (Windows 8, and Windows 7 with KB2533623) every search is restricted to System32. Without
// it (Vista, Windows 7 before that update) the next-safest start: the current folder is taken
// out of the search, and the delay-loaded libraries are loaded by their full System32 path
// (they always are). Returns whether the full restriction is in force; the program goes on
// either way, so that an old system still reaches the version gate and its box.
bool MakeLibrarySearchSafe(const KernelLookup& lookup = LookUpInKernel32);
