// Windows side of the folder checks.
#include <windows.h>

#include "chosen_folder.h"

bool FolderTakesFiles(const std::wstring& folder) {
    // The process id keeps two copies of the installer (a second one only shows its box) and
    // a file somebody else left apart; CREATE_NEW never opens an existing file.
    const std::wstring probe =
        folder + L"\\AutoUpdate.write-probe." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Removed on close, also when the process ends here.
    ::CloseHandle(file);
    return true;
}
