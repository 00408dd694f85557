// The downloaded setup package while the workflow holds it: opened once, before its digest is
// checked, and kept open until the setup it contains has ended. The digest is read through
// that handle and the setup is started only when the started program is that very file, so
// that re-pointing a link or replacing a name between the check and the start runs nothing
// but the verified file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "package_digest.h"

class ISetupProcess;

// Opens the package so that nobody can change or replace it while it is held. Null when it
// cannot be opened or, on Windows, when a junction or link lies on its path.
std::shared_ptr<void> HoldPackage(const std::wstring& path);

// Reads size bytes at offset of the held file into buffer; got receives how many (0 at the
// end). False on a read error.
bool ReadHeldPackage(void* hold, uint64_t offset, void* buffer, size_t size, size_t& got);

// The digests of the whole held file, from its first byte, in one pass through the hold; no
// name is opened again. Nothing when the file could not be read to its end.
std::optional<PackageDigests> HashHeldPackage(void* hold);

// Starts the setup's command line hidden, with the system folder as its current folder and
// an environment without the variables that would make it write secrets (SSLKEYLOGFILE).
// On Windows the process is created suspended and resumed only when its image is the held
// file (same volume and file index); any other program is ended before it ran an instruction
// and the answer is null, as for a setup that cannot start.
std::unique_ptr<ISetupProcess> StartVerifiedSetup(std::wstring commandLine, void* hold);

// The environment variables the setup is not given and the installer itself clears at start.
constexpr const char* kWithheldEnvironment[] = {"SSLKEYLOGFILE"};
