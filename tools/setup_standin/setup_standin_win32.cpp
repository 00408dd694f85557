// Stand-in of the setup package. It accepts the installer's command line
//   "<package>" /verysilent /LANG=<code> "/dir=<folder>" xid=<id>
// writes its progress as one integer into <folder>\InstallProgress.log, installs "SV.exe"
// (carried as resource 1) into <folder>, and records what it was given in
// <folder>\setup-standin.log for tests. Refuses to run without /verysilent and /dir=.
// AU_STANDIN_STEP_MS in the environment, when set, replaces the built-in pause between two
// progress steps (a slow setup, for the tests that act while it runs).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

enum mode { standin_install, standin_fail40, standin_stop99, standin_hang, standin_crash };
constexpr mode behaviour = STANDIN_MODE;
constexpr DWORD step_ms = STANDIN_STEP_MS;

struct arguments {
    bool silent = false;
    std::wstring lang, dir, xid;
};

bool starts_with(const std::wstring& s, const wchar_t* prefix) {
    return s.rfind(prefix, 0) == 0;
}

arguments parse(const wchar_t* command_line) {
    arguments a;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(command_line, &argc);
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"/verysilent") {
            a.silent = true;
        } else if (starts_with(arg, L"/LANG=")) {
            a.lang = arg.substr(6);
        } else if (starts_with(arg, L"/dir=")) {
            a.dir = arg.substr(5);
        } else if (starts_with(arg, L"xid=")) {
            a.xid = arg.substr(4);
        }
    }
    ::LocalFree(argv);
    while (a.dir.size() > 3 && (a.dir.back() == L'\\' || a.dir.back() == L'/')) {
        a.dir.pop_back();
    }
    return a;
}

void write_utf8(const std::wstring& path, const std::wstring& text, DWORD disposition) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    if (disposition == OPEN_ALWAYS) {
        ::SetFilePointer(h, 0, nullptr, FILE_END);
    }
    DWORD written = 0;
    ::WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(h);
}

void report(const std::wstring& dir, int percent) {
    write_utf8(dir + L"\\InstallProgress.log", std::to_wstring(percent) + L"\r\n", CREATE_ALWAYS);
}

bool make_folders(const std::wstring& dir) {
    if (::CreateDirectoryW(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        return true;
    }
    const auto cut = dir.find_last_of(L'\\');
    return cut != std::wstring::npos && cut > 2 && make_folders(dir.substr(0, cut)) &&
           (::CreateDirectoryW(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
}

bool install_product(const std::wstring& dir) {
    const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes) {
        return false;
    }
    const std::wstring target = dir + L"\\SV.exe";
    const HANDLE h =
        ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const DWORD size = ::SizeofResource(nullptr, found);
    const bool ok = ::WriteFile(h, bytes, size, &written, nullptr) && written == size;
    ::CloseHandle(h);
    return ok;
}

DWORD step_pause() {
    wchar_t value[16] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"AU_STANDIN_STEP_MS", value, 16);
    if (n == 0 || n >= 16) {
        return step_ms;
    }
    const unsigned long ms = std::wcstoul(value, nullptr, 10);
    return ms > 0 && ms <= 60000 ? static_cast<DWORD>(ms) : step_ms;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const arguments args = parse(::GetCommandLineW());
    if (!args.silent || args.dir.empty() || !make_folders(args.dir)) {
        return 2;
    }
    // The folder it was started in and whether it was handed a TLS key-log file name: the
    // installer starts it in the system folder and without one.
    wchar_t cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    const bool keylog = ::GetEnvironmentVariableW(L"SSLKEYLOGFILE", nullptr, 0) > 0;
    write_utf8(args.dir + L"\\setup-standin.log",
               L"cmdline=" + std::wstring(::GetCommandLineW()) + L"\r\nlang=" + args.lang + L"\r\ndir=" + args.dir +
                   L"\r\nxid=" + args.xid + L"\r\ncwd=" + cwd + L"\r\nkeylog=" + (keylog ? L"1" : L"0") + L"\r\n",
               OPEN_ALWAYS);

    const DWORD pause = step_pause();
    const int last = behaviour == standin_stop99 ? 99 : behaviour == standin_hang ? 50 : 100;
    for (int percent = 0; percent <= last; percent += 10) {
        if ((behaviour == standin_fail40 || behaviour == standin_crash) && percent >= 40) {
            report(args.dir, 40);
            if (behaviour == standin_crash) {
                ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);  // as an access violation ends it
            }
            return 1;
        }
        report(args.dir, percent);
        if (percent == 90 && behaviour == standin_install && !install_product(args.dir)) {
            return 3;
        }
        ::Sleep(pause);
    }
    if (behaviour == standin_stop99) {
        report(args.dir, 99);
        return 0;
    }
    if (behaviour == standin_hang) {
        ::Sleep(10 * 60 * 1000);
        return 4;
    }
    report(args.dir, 100);
    return 0;
}
