// The browse button's rule for the folder the user picked: the product installs into its own
// "Savrana" folder below it, unless the longer path would no longer fit a MAX_PATH buffer.
#pragma once

#include <string>

// Appends "\Savrana" (or "Savrana" after a trailing backslash) when the path's length plus 8
// stays below 260; returns whether it did. A path that does not fit is left as it is.
bool AppendProductFolder(std::wstring& path);
