// Link checks on Windows handles and paths.
#include <windows.h>

#include <atomic>
#include <string>

#include "file_links.h"
#include "scoped_handle.h"

namespace util {

namespace {

// "\\?\C:\..." and "\\?\UNC\server\..." as GetFinalPathNameByHandleW gives them, as plain paths.
std::wstring without_long_prefix(std::wstring path) {
    // Tested first because the shorter prefix below matches these paths too. Position 7 is the
    // backslash after UNC, so "\\?\UNC\server\share" becomes "\" plus "\server\share", that is
    // "\\server\share".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\" + path.substr(7);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path.substr(4);
    }
    return path;
}

// Compares ordinally and without case, so the result does not depend on the user's locale.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                          static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Separators made uniform, repeated and trailing ones dropped.
std::wstring normal_path(const std::wstring& path) {
    std::wstring out;
    for (const wchar_t c : path) {
        const wchar_t s = c == L'/' ? L'\\' : c;
        // The size test lets a second leading backslash through, which a UNC path needs:
        // "//server//share/" becomes "\\server\share" once the trailing one is dropped below.
        if (s == L'\\' && !out.empty() && out.back() == L'\\' && out.size() > 1) {
            continue;
        }
        out += s;
    }
    // Stops at three characters so that "C:\" keeps its backslash; "C:\a\" becomes "C:\a".
    while (out.size() > 3 && out.back() == L'\\') {
        out.pop_back();
    }
    return out;
}

}  // namespace

// Fills identity only on success. Compare identities while both files are still open, since a file
// system may reuse the index of a deleted file.
bool identity_of(void* handle, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) {
        return false;
    }
    identity.volume = info.dwVolumeSerialNumber;
    // High part 1 and low part 2 give 0x100000002; the cast has to come before the shift, which
    // would not fit in 32 bits.
    identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool path_has_reparse_point(const std::wstring& path) {
    const std::wstring full = normal_path(path);
    // Components after the root: "C:\a\b" checks "C:\a" and "C:\a\b"; a UNC path's root is
    // "\\server\share".
    size_t root_end = 2;
    if (full.rfind(L"\\\\", 0) == 0) {
        const size_t share = full.find(L'\\', 2);
        // For "\\server\share\a" this finds the backslash before "a". A path that ends at the
        // share has no component to check and gives false.
        root_end = share == std::wstring::npos ? std::wstring::npos : full.find(L'\\', share + 1);
        if (root_end == std::wstring::npos) {
            return false;
        }
    }
    // With a drive path root_end is 2, the backslash in "C:\", so the search starts at the first
    // component's name.
    size_t at = full.find(L'\\', root_end + 1);
    for (;;) {
        const std::wstring prefix = at == std::wstring::npos ? full : full.substr(0, at);
        const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
        // A component that does not exist yet yields no attributes and is passed over, so a path
        // still to be created can be checked by its existing part.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return true;
        }
        if (at == std::wstring::npos) {
            return false;
        }
        at = full.find(L'\\', at + 1);
    }
}

bool opened_by_own_path(void* handle, const std::wstring& path) {
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(static_cast<HANDLE>(handle), &final_path[0],
                                               static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call returns the size it needs, which is why one retry
    // with a larger buffer follows.
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(static_cast<HANDLE>(handle), &final_path[0],
                                             static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    }
    // Zero is a failure, and a length that still does not fit means the path grew between the two
    // calls; both count as not matching.
    if (length == 0 || length >= final_path.size()) {
        return false;
    }
    final_path.resize(length);
    // A relative or short (8.3) spelling of the same path is not a link: compare full long forms.
    std::wstring full(32768, L'\0');
    // GetFullPathNameW works on the text and GetLongPathNameW expands short names; neither
    // resolves links. With "C:\j" a junction to "D:\real", the asked path stays "C:\j\f" while the
    // handle gives "D:\real\f", so the comparison fails as intended.
    const DWORD full_length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    full = full_length > 0 && full_length < full.size() ? full.substr(0, full_length) : path;
    std::wstring asked(32768, L'\0');
    const DWORD asked_length = ::GetLongPathNameW(full.c_str(), &asked[0], static_cast<DWORD>(asked.size()));
    // GetLongPathNameW fails for a path it cannot find; the unexpanded form is then compared, and
    // a short name in it simply does not match.
    asked = asked_length > 0 && asked_length < asked.size() ? asked.substr(0, asked_length) : full;
    return same_path(normal_path(without_long_prefix(final_path)), normal_path(without_long_prefix(asked)));
}

bool is_plain_file(void* handle, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) {
        return false;
    }
    // The attribute test sees a link only if the handle was opened on the link itself, as
    // probe_name does. For a handle that followed a link, the attributes are the target's, and the
    // path comparison detects the difference.
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
           info.nNumberOfLinks == 1 && opened_by_own_path(handle, path);
}

bool write_file_replacing(const std::wstring& path, const void* data, size_t size) {
    // Only the folder part is checked, "C:\a\" for "C:\a\b.txt", because the final name is
    // replaced and never opened.
    if (path_has_reparse_point(path.substr(0, path.find_last_of(L"\\/") + 1))) {
        return false;
    }
    static std::atomic<unsigned> counter{0};
    // Another round happens only when the staging name is taken, and the counter then gives a new
    // name. Any other failure to create the file ends the call.
    for (int tries = 0; tries < 16; ++tries) {
        const std::wstring staging = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(++counter) + L"-" + std::to_wstring(::GetTickCount()) + L".new";
        // CREATE_NEW never opens an existing name, a link of that name included.
        util::scoped_handle file(
            ::CreateFileW(staging.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return false;
        }
        const auto* bytes = static_cast<const char*>(data);
        size_t done = 0;
        while (done < size) {
            DWORD wrote = 0;
            // Pieces of at most 1 MiB keep the count within a DWORD however large size is: 2.5 MiB
            // goes out as 1, 1 and 0.5 MiB. Size 0 skips the loop and gives an empty file.
            const DWORD piece = static_cast<DWORD>(size - done > (1u << 20) ? (1u << 20) : size - done);
            if (!::WriteFile(file.get(), bytes + done, piece, &wrote, nullptr) || wrote == 0) {
                break;
            }
            done += wrote;
        }
        // Flushed before the rename, so that path does not come to name a file whose data has not
        // reached the disk.
        const bool written = done == size && ::FlushFileBuffers(file.get());
        // Needs the open handle, so it comes before the reset. It also notices a folder that
        // became a link after the check at the top.
        const bool plain = is_plain_file(file.get(), staging);
        // The file was opened without sharing, so the rename would fail while this handle is open.
        file.reset();
        // The rename replaces the name at path, whatever it is, and never writes its target.
        if (!written || !plain || !::MoveFileExW(staging.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            ::DeleteFileW(staging.c_str());
            return false;
        }
        return true;
    }
    return false;
}

namespace {

// 1 plain file, 0 no such name, -1 anything else (a link, a folder, an unreadable name).
int probe_name(const std::wstring& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not its target, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that both reach the attribute test and
    // yield -1.
    util::scoped_handle file(
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    // The open flag affects only the last component, so links in the folders above are looked for
    // separately.
    return is_plain_file(file.get(), path) && !path_has_reparse_point(path) ? 1 : -1;
}

}  // namespace

bool absent_or_plain_file(const std::wstring& path) {
    return probe_name(path) >= 0;
}

bool delete_plain_file(const std::wstring& path) {
    const int found = probe_name(path);
    // An absent name succeeds without a deletion, and -1 returns false before DeleteFileW is
    // reached.
    return found == 0 || (found == 1 && ::DeleteFileW(path.c_str()));
}

}  // namespace util
