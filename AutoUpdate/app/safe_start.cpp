#include "safe_start.h"

#include <windows.h>
// windows.h first: delayimp.h relies on its types.
#include <delayimp.h>

#include <string>

namespace {

// The delay-load helper asks this before it loads a library by its bare name: the library is
// taken from System32 by full path, which no search order can redirect.
FARPROC WINAPI LoadFromSystemFolder(unsigned note, PDelayLoadInfo info) {
    if (note != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
        return nullptr;
    }
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    std::wstring path(folder, length);
    path += L'\\';
    for (const char* c = info->szDll; *c != '\0'; ++c) {
        path += static_cast<wchar_t>(static_cast<unsigned char>(*c));  // system library names are ASCII
    }
    return reinterpret_cast<FARPROC>(LoadLibraryW(path.c_str()));
}

}  // namespace

// Read by the MinGW runtime's delay-load helper.
PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;

void* LookUpInKernel32(const char* name) {
    // kernel32 is always loaded.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

bool MakeLibrarySearchSafe(const KernelLookup& lookup) {
    // Not the current directory either, for whatever still asks with the classic search.
    SetDllDirectoryW(L"");
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const auto setDefault = reinterpret_cast<SetDirectories>(lookup("SetDefaultDllDirectories"));
    return setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}
