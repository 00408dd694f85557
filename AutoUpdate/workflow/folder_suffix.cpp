/*
 * Extends a path by the product folder with a single separator between them, or refuses before
 * changing anything.
 */
#include "folder_suffix.h"

namespace {
constexpr wchar_t kSuffix[] = L"\\Savrana";
constexpr std::size_t kSuffixLength = sizeof(kSuffix) / sizeof(kSuffix[0]) - 1;
constexpr std::size_t kMaxPath = 260;
}  // namespace

bool AppendProductFolder(std::wstring& path) {
    if (path.size() + kSuffixLength >= kMaxPath) {
        return false;
    }
    // Skipping the suffix's first character turns "C:\" into "C:\Savrana" without a doubled
    // backslash.
    path += (!path.empty() && path.back() == L'\\') ? kSuffix + 1 : kSuffix;
    return true;
}
