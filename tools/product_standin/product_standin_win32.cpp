// Stand-in of the installed product "SV.exe": records each start in "SV-started.log" beside
// itself (one UTF-8 line with the command line) and exits. "--stay MS" keeps it running for
// that long, so that tests can have the product "already running".
#include <windows.h>

#include <string>

namespace {

std::wstring own_folder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L'\\'));
}

void append_line(const std::wstring& file, const std::wstring& line) {
    const HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring text = line + L"\r\n";
    char utf8[4096];
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8, sizeof utf8,
                                            nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(h, utf8, static_cast<DWORD>(bytes), &written, nullptr);
    ::CloseHandle(h);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    append_line(own_folder() + L"\\SV-started.log", ::GetCommandLineW());
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; argv && i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"--stay") {
            // Bounded: a stand-in left behind by a failed test still goes away by itself.
            const DWORD ms = static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10));
            ::Sleep(ms < 600000 ? ms : 600000);
        }
    }
    ::LocalFree(argv);
    return 0;
}
