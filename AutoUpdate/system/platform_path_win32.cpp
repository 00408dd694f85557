/*
 * Hands the path back unchanged, because Windows takes backslashes as they are.
 */
#include "platform_path.h"

std::wstring NativePath(std::wstring path) {
    return path;
}
