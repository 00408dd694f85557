/*
 * Swaps separators one for one, so a path keeps its length.
 */
#include <algorithm>

#include "platform_path.h"

std::wstring NativePath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}
