// Folders that the elevated installer keeps its own files in, under the machine's shared
// application-data folder, where any user may create a folder (or a link) of the same name
// before the installer's first run. Windows only.
#pragma once

#include <string>

namespace util {

// What is known of the folder's name before it is used.
struct folder_facts {
    bool exists = false;
    bool is_directory = false;
    bool reparse_in_path = false;  // the folder or a folder above it is a junction or link
    bool owner_trusted = false;    // owned by SYSTEM, Administrators or TrustedInstaller
};

enum class folder_verdict { create, use, refuse };

// An absent folder is created; an existing one is used only when it is a plain folder owned
// by the system or the administrators; anything else is refused.
folder_verdict judge_folder(const folder_facts& facts);

// Creates path (its parent must exist) with an explicit, protected DACL: SYSTEM and
// Administrators full control, Users read and execute, inherited by what is made inside; or
// accepts an existing folder as judge_folder says. False when the folder must not be used:
// the caller then leaves out whatever it would have written there.
// owner_check decides the owner rule for an existing folder; it is there for tests, since Wine
// keeps no owner of a file (every file is the user's).
bool ensure_admin_folder(const std::wstring& path, bool (*owner_check)(const std::wstring& path) = nullptr);

// True when the folder's owner is SYSTEM, Administrators or TrustedInstaller.
bool owner_is_trusted(const std::wstring& path);

}  // namespace util
