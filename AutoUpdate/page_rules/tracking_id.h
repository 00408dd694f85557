// The tracking id in the program's own file name.
#pragma once

#include <string>

// "setup.A1B2.exe" gives "A1B2": the text after the last "." of the name without its extension.
std::wstring TrackingIdOfProgram(const std::wstring& programPath);
