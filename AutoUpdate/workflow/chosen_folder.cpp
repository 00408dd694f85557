/*
 * Adds up the lengths of the longest paths a run would create and compares the larger with the
 * limit, without touching the disk.
 */
#include "chosen_folder.h"

#include <algorithm>
#include <cwchar>

#include "install_workflow.h"

std::size_t LongestPathOfRun(const std::wstring& folder, const std::wstring& subFolder) {
    // The spare side file has the longest suffix of the package's files (segment_store.h).
    const std::size_t package = folder.size() + 1 + std::wcslen(install_files::kPackageName);
    const std::size_t side_files = package + std::wcslen(L".meta.spare");
    // The four characters of "(99)" are counted whether or not a number is needed; each single 1
    // is a separator.
    const std::size_t target =
        folder.size() + 1 + subFolder.size() + std::wcslen(L"(99)") + 1 + std::wcslen(install_files::kProgressLog);
    return std::max(side_files, target);
}

bool PathsOfRunFit(const std::wstring& folder, const std::wstring& subFolder) {
    return LongestPathOfRun(folder, subFolder) <= kLongestUsablePath;
}
