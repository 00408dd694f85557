// Windows back end of the file layer.
#include <windows.h>

#include "file_io.h"
#include "file_io_platform.h"

namespace util {

namespace {

HANDLE native(const file_handle& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

// Must directly follow the failing call, because later system calls can replace the thread's last
// error.
int32_t last_error() {
    return static_cast<int32_t>(::GetLastError());
}

// Returns the root with its trailing backslash, which GetVolumeInformationA needs, or an empty
// string when no root can be found.
std::wstring volume_root(const std::wstring& path) {
    // GetVolumePathNameW resolves drives, shares and mounted folders alike.
    wchar_t root[MAX_PATH + 1] = {};
    if (::GetVolumePathNameW(path.c_str(), root, MAX_PATH)) {
        std::wstring r = root;
        if (!r.empty() && r.back() != L'\\') {
            r += L'\\';
        }
        return r;
    }
    // The fallback needs only a drive letter: "D:file" and "D:\dir\file" both give "D:\".
    if (path.size() >= 2 && path[1] == L':') {
        return path.substr(0, 2) + L"\\";
    }
    return {};
}

}  // namespace

bool is_directory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool native_move(const std::wstring& source, const std::wstring& destination) {
    return ::MoveFileW(source.c_str(), destination.c_str()) != 0;
}

bool file_exists(const std::wstring& path, _FILE_ERROR& error) {
    error.reset();
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // Some files (in use by the system, for example) refuse their attributes but are listed.
    WIN32_FIND_DATAW found;
    // The listing comes from the parent folder and needs no access to the file itself. If it fails
    // as well, the code examined below is the one from this call.
    const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        return true;
    }
    const int32_t code = last_error();
    // A definite no leaves error clear; any other code is stored, so that callers can tell an
    // absent file from one that could not be examined.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_INVALID_NAME) {
        error.set(code, file_message::not_exist);
    }
    return false;
}

bool file_delete(const std::wstring& path, _FILE_ERROR& error) {
    error.reset();
    if (::DeleteFileW(path.c_str())) {
        return true;
    }
    const int32_t code = last_error();
    // A missing file or folder counts as deleted, as in the POSIX back end. A read-only file is
    // refused by DeleteFileW and ends up in error.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return true;
    }
    error.set(code, file_message::delete_failed);
    return false;
}

bool file_copy(const std::wstring& source, const std::wstring& destination, _FILE_ERROR& error) {
    error.reset();
    // FALSE for the last argument lets the copy overwrite an existing destination.
    if (::CopyFileW(source.c_str(), destination.c_str(), FALSE)) {
        return true;
    }
    error.set(last_error(), file_message::copy_failed);
    return false;
}

file_handle file_open(const std::wstring& path, _FILE_ERROR& error) {
    error.reset();
    // TRUE lets child processes inherit the handle, and the null descriptor gives the file default
    // security.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // OPEN_ALWAYS creates a missing file and keeps the contents of an existing one. Others may
    // open the file for reading and writing meanwhile, but without FILE_SHARE_DELETE they cannot
    // delete or rename it until the handle is closed.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error.set(last_error(), file_message::open_failed);
        return {};
    }
    return {reinterpret_cast<native_file>(h), file_mode_read_write};
}

bool file_write(file_handle& file, const void* data, int64_t length, _FILE_ERROR& error) {
    error.reset();
    if (!file.writable()) {
        error.set(ERROR_INVALID_PARAMETER, file_message::write_failed);
        return false;
    }
    // Only the low 32 bits of length count, so 4 GiB + 5 asks for 5 bytes; callers must split
    // larger buffers themselves.
    const DWORD want = static_cast<DWORD>(static_cast<uint64_t>(length) & 0xFFFFFFFFu);
    DWORD written = 0;
    if (::WriteFile(native(file), data, want, &written, nullptr) || written == want) {
        return true;
    }
    error.set(last_error(), file_message::write_failed);
    return false;
}

bool file_seek(file_handle& file, int64_t offset, _FILE_ERROR& error) {
    error.reset();
    if (!file.is_open()) {
        error.set(ERROR_INVALID_PARAMETER, file_message::seek_failed);
        return false;
    }
    LARGE_INTEGER to;
    to.QuadPart = offset;
    // Moves to an absolute position. Going beyond the end is allowed and does not change the
    // file's size until something is written or the size is set.
    if (!::SetFilePointerEx(native(file), to, nullptr, FILE_BEGIN)) {
        error.set(last_error(), file_message::seek_failed);
        return false;
    }
    return true;
}

bool file_read(file_handle& file, void* data, uint32_t length, uint32_t* done, _FILE_ERROR& error) {
    error.reset();
    *done = 0;
    if (!file.is_open()) {
        error.set(ERROR_INVALID_PARAMETER, file_message::read_failed);
        return false;
    }
    DWORD got = 0;
    // Reading at the end of a file succeeds with got at 0, so the end shows up as an empty read
    // and not as an error.
    if (!::ReadFile(native(file), data, length, &got, nullptr)) {
        error.set(last_error(), file_message::read_failed);
        return false;
    }
    *done = got;
    return true;
}

bool file_set_size(file_handle& file, int64_t size, _FILE_ERROR& error) {
    error.reset();
    if (!file.writable()) {
        error.set(ERROR_INVALID_PARAMETER, file_message::size_failed);
        return false;
    }
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    // Sets the size directly, whereas SetEndOfFile would cut at the current position and need a
    // seek there and back. The position stays where it was.
    if (!::SetFileInformationByHandle(native(file), FileEndOfFileInfo, &end, sizeof end)) {
        error.set(last_error(), file_message::size_failed);
        return false;
    }
    return true;
}

// As in the POSIX back end, -1 marks a failure and 0 is an empty file.
int64_t file_size(file_handle& file, _FILE_ERROR& error) {
    error.reset();
    if (!file.is_open()) {
        error.set(ERROR_INVALID_PARAMETER, file_message::read_failed);
        return -1;
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(native(file), &size)) {
        error.set(last_error(), file_message::read_failed);
        return -1;
    }
    return size.QuadPart;
}

// A closed handle is reported as ERROR_INVALID_HANDLE here, while the read, write, seek and size
// calls report ERROR_INVALID_PARAMETER; the POSIX back end makes the same distinction.
bool file_flush(file_handle& file, _FILE_ERROR& error) {
    error.reset();
    if (!file.is_open()) {
        error.set(ERROR_INVALID_HANDLE, file_message::flush_failed);
        return false;
    }
    if (!::FlushFileBuffers(native(file))) {
        error.set(last_error(), file_message::flush_failed);
        return false;
    }
    return true;
}

bool folder_flush(const std::wstring& folder, _FILE_ERROR& error) {
    error.reset();
    // A folder's entries are flushed through a handle to the folder itself, which only a
    // handle opened for writing with backup semantics may do.
    const HANDLE dir = ::CreateFileW(folder.empty() ? L"." : folder.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        error.set(last_error(), file_message::flush_failed);
        return false;
    }
    // The result is kept and the error read before CloseHandle, which could replace the last
    // error.
    const bool ok = ::FlushFileBuffers(dir) != 0;
    if (!ok) {
        error.set(last_error(), file_message::flush_failed);
    }
    ::CloseHandle(dir);
    return ok;
}

// The results of the flush and the close are dropped, so file_flush has to come first where a
// failure matters. After the reset, closing again does nothing.
void file_close(file_handle& file) {
    if (!file.is_open()) {
        return;
    }
    ::FlushFileBuffers(native(file));
    ::CloseHandle(native(file));
    file.handle = invalid_native_file;
    file.mode = 0;
}

std::FILE* file_fopen(const std::wstring& path, const char* mode) {
    // _wfopen takes the mode as a wide string too. No error object is filled; a null return is the
    // only sign of failure.
    return ::_wfopen(path.c_str(), utf8_to_wide(mode).c_str());
}

volume_type volume_kind(const std::wstring& path) {
    const std::wstring root = volume_root(path);
    if (root.empty()) {
        return volume_type::other;
    }
    // The file-system name is ASCII; the byte variant keeps the comparison simple.
    char name[MAX_PATH + 1] = {};
    char root_a[MAX_PATH * 2 + 1] = {};
    // The length -1 converts up to and including the terminator, so root_a ends up as a complete C
    // string.
    if (!::WideCharToMultiByte(CP_ACP, 0, root.c_str(), -1, root_a, sizeof root_a, nullptr, nullptr)) {
        return volume_type::other;
    }
    if (!::GetVolumeInformationA(root_a, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH)) {
        return volume_type::other;
    }
    // Whole names are compared without case, so "FAT32" does not match "FAT", and a name outside
    // these three, such as "exFAT", gives other.
    if (::lstrcmpiA(name, "NTFS") == 0) {
        return volume_type::ntfs;
    }
    if (::lstrcmpiA(name, "FAT") == 0) {
        return volume_type::fat;
    }
    if (::lstrcmpiA(name, "FAT32") == 0) {
        return volume_type::fat32;
    }
    return volume_type::other;
}

int64_t volume_free_bytes(const std::wstring& folder) {
    ULARGE_INTEGER available, total, total_free;
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &total_free)) {
        return -1;
    }
    // total_free is the free space of the whole volume, while available would be cut down by the
    // user's quota. The POSIX back end likewise reports all free blocks.
    return static_cast<int64_t>(total_free.QuadPart);
}

}  // namespace util
