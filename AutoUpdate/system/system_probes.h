// Questions the installer asks the operating system, and the hand-off to the setup package.
// Every probe ends quietly: a missing function, key or file gives the neutral answer
// (supported system, not Windows 11, build 0, nothing running, empty folder, progress 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The start-up gate: older than 6.1.7601 (Windows 7 Service Pack 1).
bool IsBeforeWindows7Sp1();
// Windows 11, which also covers the servers named "Windows Server 2022" (the analytics name).
bool IsWindows11();
// Build number of the registry's CurrentVersion key; 22000 for "Windows Server 2022"; 0 when
// unreadable.
uint32_t ReadBuildNumber();
// The registry product name (64-bit view), or "Cannot open registry key", or
// "Unknown Windows Version".
std::string ReadProductName();

// Which of the two watched programs runs: 0 none, 1 the setup package, 2 the product.
// When both run, the one that comes later in the process snapshot decides.
int FindRunningProduct();

// Starts the command line (wide, writable as CreateProcessW wants it) with its window hidden.
// On success *process receives the process handle, which the caller waits on and closes.
bool LaunchHidden(wchar_t* commandLine, void** process);

// The setup package's progress in percent, from folder + "\\InstallProgress.log"; 0 when the
// log cannot be opened or holds no integer. The package keeps the log open while it runs.
int ReadInstallProgress(const std::wstring& folder);

// Folder of the partition product "Pelio Diskwright" from its uninstall registration, remembered
// for the run; refresh reads the registry again. Empty when the product is not installed.
std::wstring GetDiskwrightFolder(bool refresh = false);
// The same folder in byte text (system code page), read once.
std::string GetDiskwrightFolderA();
// Writes the user-experience consent ("1" agreed, "0" not) to "other.ini" in the partition
// product's folder, where the product and the analytics client read it.
void SetExperienceValue(bool agreed);

// Platform-neutral rules behind the probes; the probes feed them what the system reports.
namespace probe_rules {

constexpr const wchar_t* kPackageName = L"PELIODataRecovery_WinSetup_cn.exe";
constexpr const wchar_t* kProductName = L"SV.exe";
constexpr const wchar_t* kProgressLogName = L"InstallProgress.log";

bool VersionBeforeWindows7Sp1(uint32_t major, uint32_t minor, uint32_t build);
bool VersionIsWindows11(uint32_t major, uint32_t build);
// ReadBuildNumber's answer from the two registry texts it reads.
uint32_t BuildNumberFromRegistry(std::wstring_view productName, std::wstring_view currentBuildNumber);
// Position of an executable name among the watched programs (1 package, 2 product) or 0:
// the first letter must match exactly, the rest ignoring letter case, so "SV.EXE" counts and
// "sv.exe" does not.
int WatchedProgramPosition(std::wstring_view executableName);
// The leading integer of a progress log, read like stream extraction of an int: leading white
// space skipped, optional sign, decimal digits; 0 when there is none or it does not fit.
int ParseInstallProgress(std::string_view text);
// Folder of the program named by an uninstall command: the text before its last backslash.
// An Inno Setup registration stores the command quoted; the quotes are not part of the folder.
std::wstring FolderOfUninstallCommand(std::wstring_view command);
std::string FolderOfUninstallCommandA(std::string_view command);

}  // namespace probe_rules
