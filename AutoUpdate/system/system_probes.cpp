// Platform-neutral rules of the system probes.
#include "system_probes.h"

namespace probe_rules {

namespace {

template <class Char>
Char FoldAscii(Char c) {
    // Only A to Z change, whatever the locale; other letters must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

template <class Char>
std::basic_string<Char> FolderOf(std::basic_string_view<Char> command) {
    if (!command.empty() && command.front() == '"') {
        // "C:\...\unins000.exe" [arguments]: the path is what the quotes enclose.
        command.remove_prefix(1);
        command = command.substr(0, command.find('"'));
    }
    const size_t cut = command.rfind('\\');
    if (cut == std::basic_string_view<Char>::npos) {
        return {};
    }
    return std::basic_string<Char>(command.substr(0, cut));
}

}  // namespace

bool VersionBeforeWindows7Sp1(uint32_t major, uint32_t minor, uint32_t build) {
    // 6.1.7600 is before and 6.1.7601 is not; from 6.2 on the build no longer matters.
    return major < 6 || (major == 6 && minor == 0) || (major == 6 && minor == 1 && build < 7601);
}

bool VersionIsWindows11(uint32_t major, uint32_t build) {
    return major >= 10 && build >= 22000;
}

uint32_t BuildNumberFromRegistry(std::wstring_view productName, std::wstring_view currentBuildNumber) {
    // Windows Server 2022 shares Windows 11's kernel line but reports build 20348.
    if (productName.find(L"Windows Server 2022") != std::wstring_view::npos) {
        // The lowest build VersionIsWindows11 accepts, so this server passes that test.
        return 22000;
    }
    uint64_t value = 0;
    for (wchar_t c : currentBuildNumber) {
        if (c < L'0' || c > L'9') {
            break;
        }
        // Checked after each digit, the value never outgrows 64 bits. "22631x" gives 22631,
        // "4294967296" gives 0, and text without a leading digit gives 0.
        value = value * 10 + static_cast<uint32_t>(c - L'0');
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

int WatchedProgramPosition(std::wstring_view executableName) {
    // The order fixes the answers: index plus one, since 0 means no match.
    const std::wstring_view watched[] = {kPackageName, kProductName};
    for (int i = 0; i < 2; ++i) {
        const std::wstring_view name = watched[i];
        // The empty test must come first, as front() of an empty view is undefined.
        if (!executableName.empty() && executableName.front() == name.front() &&
            SameIgnoringCase(executableName, name)) {
            return i + 1;
        }
    }
    return 0;
}

std::wstring FolderOfUninstallCommand(std::wstring_view command) {
    return FolderOf(command);
}

std::string FolderOfUninstallCommandA(std::string_view command) {
    return FolderOf(command);
}

}  // namespace probe_rules
