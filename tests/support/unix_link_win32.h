// Unix symbolic links made from a Windows test under Wine, standing in for junctions and
// symbolic links that a user plants: Wine's CreateSymbolicLinkW makes nothing, so the link is
// made by /bin/sh, which Wine starts detached; the helper waits for its done-file.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace testing_support {

// The Unix name of a Windows path (Wine's own export), empty outside Wine.
inline std::string unix_name(const std::wstring& path) {
    using get_unix = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<get_unix>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!convert) {
        return {};
    }
    char* name = convert(path.c_str());
    if (!name) {
        return {};
    }
    std::string out = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

// Runs a shell command line (Unix names, quoted by the caller) and waits until it has ended.
inline bool run_unix_shell(const std::string& script, const std::filesystem::path& scratch) {
    const std::filesystem::path done = scratch / ("sh-done-" + std::to_string(::GetTickCount()) + "-" +
                                                  std::to_string(reinterpret_cast<std::uintptr_t>(&script)));
    const std::string done_unix = unix_name(done.wstring());
    if (done_unix.empty()) {
        return false;
    }
    std::string line = "/bin/sh -c \"" + script + " ; touch '" + done_unix + "'\"";
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    for (int i = 0; i < 6000; ++i) {
        std::error_code ignored;
        if (std::filesystem::exists(done, ignored)) {
            std::filesystem::remove(done, ignored);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// link (made or re-pointed) -> target, both Windows paths.
inline bool make_unix_link(const std::wstring& target, const std::wstring& link, const std::filesystem::path& scratch) {
    return run_unix_shell("ln -sfn '" + unix_name(target) + "' '" + unix_name(link) + "'", scratch);
}

// Removes every symbolic link under folder: the C++ library's recursive removal under Wine
// would walk into a linked folder and never end.
inline bool remove_unix_links(const std::filesystem::path& folder) {
    return run_unix_shell("find '" + unix_name(folder.wstring()) + "' -type l -delete", folder.parent_path());
}

}  // namespace testing_support
