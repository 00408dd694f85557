#include "safe_start.h"

#include <windows.h>

bool MakeLibrarySearchSafe() {
    // kernel32 is always loaded; SetDefaultDllDirectories arrived with KB2533623 on Windows 7.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    auto setDefault = kernel != nullptr ? reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
                                              GetProcAddress(kernel, "SetDefaultDllDirectories")))
                                        : nullptr;
    // Not the current directory either, for whatever still asks with the classic search.
    SetDllDirectoryW(L"");
    if (setDefault == nullptr) {
        return false;
    }
    return setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}
