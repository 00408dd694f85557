// The administrators' own folders: created with their own DACL, or accepted only when plain
// and owned by the system or the administrators.
#include <windows.h>
// after windows.h, which they need
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "admin_folder.h"
#include "file_links.h"

namespace util {

namespace {

// SYSTEM and Administrators: full control; Users: read and execute. Protected (P): nothing is
// inherited from the shared parent, whose DACL lets users create files in its sub-folders.
constexpr const wchar_t* kAdminFolderSddl = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

bool well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return ::CreateWellKnownSid(type, nullptr, buffer, &size) && ::EqualSid(sid, buffer);
}

bool is_trusted_installer(PSID sid) {
    PSID expected = nullptr;
    if (!::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &expected)) {
        return false;
    }
    const bool same = ::EqualSid(sid, expected);
    ::LocalFree(expected);
    return same;
}

// The owner's security identifier, copied; empty when it cannot be read.
std::vector<BYTE> owner_of(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    std::vector<BYTE> sid;
    if (owner && ::IsValidSid(owner)) {
        const BYTE* bytes = static_cast<const BYTE*>(owner);
        sid.assign(bytes, bytes + ::GetLengthSid(owner));
    }
    ::LocalFree(descriptor);
    return sid;
}

}  // namespace

// SYSTEM, Administrators, TrustedInstaller, or whoever owns the system folder itself. On
// Windows the last is TrustedInstaller again; under Wine, which keeps no owners and reports
// every file as the user's, it keeps the rule from refusing every folder (there the owner
// rule cannot be shown; tests give their own owner_check).
bool owner_is_trusted(const std::wstring& path) {
    std::vector<BYTE> owner = owner_of(path);
    if (owner.empty()) {
        return false;
    }
    PSID sid = owner.data();
    if (well_known(sid, WinLocalSystemSid) || well_known(sid, WinBuiltinAdministratorsSid) ||
        is_trusted_installer(sid)) {
        return true;
    }
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    std::vector<BYTE> system_owner = length > 0 && length < MAX_PATH ? owner_of(system) : std::vector<BYTE>();
    return !system_owner.empty() && ::EqualSid(sid, system_owner.data());
}

bool ensure_admin_folder(const std::wstring& path, bool (*owner_check)(const std::wstring& path)) {
    folder_facts facts;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    facts.exists = attributes != INVALID_FILE_ATTRIBUTES;
    facts.is_directory = facts.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.reparse_in_path = path_has_reparse_point(path);
    if (facts.exists && facts.is_directory && !facts.reparse_in_path) {
        facts.owner_trusted = (owner_check ? owner_check : owner_is_trusted)(path);
    }
    switch (judge_folder(facts)) {
    case folder_verdict::use:
        return true;
    case folder_verdict::refuse:
        return false;
    case folder_verdict::create:
        break;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminFolderSddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // Fails when anything took the name meanwhile: only a folder made here is used unchecked.
    const bool created = ::CreateDirectoryW(path.c_str(), &security) != 0;
    ::LocalFree(descriptor);
    return created && !path_has_reparse_point(path);
}

}  // namespace util
