// Paths of the installer are written the Windows way ("folder\\file"). The native build, which
// runs the same portable code on Linux, turns the separators into its own before opening.
#pragma once

#include <string>

// The path as the platform's file functions want it: unchanged on Windows, backslashes turned
// into slashes elsewhere.
std::wstring NativePath(std::wstring path);
