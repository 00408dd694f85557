// The install workflow's rules that depend on nothing but their inputs: the setup's language
// code, the tracking id allowed on its command line, the command line itself, the digest
// comparison, the version property, and the target folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace install_rules {

// "zh-TW" -> "tw", "en-GB" -> "en", "ja-JP" -> "jp", fr/de/es/it as they are, anything else "cn".
std::wstring SetupLanguageCode(const std::wstring& localeName);

// The tracking id goes onto the command line of a program started with administrator rights:
// only letters, digits, '-' and '_' may pass; any other character empties it.
std::string SanitizeTrackingId(const std::string& xid);

// "\"<package>\" /verysilent /LANG=<code> \"/dir=<folder>\" xid=<id>"
std::wstring SetupCommandLine(const std::wstring& packagePath, const std::wstring& languageCode,
                              const std::wstring& targetFolder, const std::wstring& xid);

// The computed digest against the configuration's, whose ASCII letters may be upper case.
// A digest that could not be computed never matches.
bool DigestMatches(const std::optional<std::string>& computed, const std::string& expected);

// Leading decimal integer of the "ver" value ("3.1.2" -> 3); 0 when it has none.
int LeadingVersionNumber(const std::string& ver);

enum class PathKind { absent, folder, file };
// What is at a path; nullopt when the test itself failed.
using PathProbe = std::function<std::optional<PathKind>(const std::wstring& path)>;

// The folder the setup installs into: installDir\subFolder unless that is an existing folder,
// else the first of installDir\subFolder(1), (2), ... where nothing exists. installDir itself
// when a test failed on the way.
std::wstring ResolveTargetFolder(const std::wstring& installDir, const std::wstring& subFolder, const PathProbe& probe,
                                 wchar_t separator = L'\\');

// The probe over the real file system.
std::optional<PathKind> ProbePath(const std::wstring& path);

}  // namespace install_rules
