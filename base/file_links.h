// Checks that keep an elevated program from being redirected by a link that another user
// planted: a junction or symbolic link in a path, a file that is also reachable under another
// name (a hard link), or an opened file that is not the one its path named. Windows only: the
// installer runs elevated there, beside folders a normal user can write. The native build has
// write_file_replacing and delete_plain_file only.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// Volume serial number and file index: the file itself, whatever name reached it.
struct file_identity {
    uint32_t volume = 0;
    uint64_t index = 0;
    bool operator==(const file_identity& other) const { return volume == other.volume && index == other.index; }
    bool operator!=(const file_identity& other) const { return !(*this == other); }
};

// The identity of an open file handle; false when the system does not say.
bool identity_of(void* handle, file_identity& identity);

// True when an existing component of the absolute path (the drive's root excluded) is a
// reparse point: a junction, a mount point or a symbolic link.
bool path_has_reparse_point(const std::wstring& path);

// True when the open handle's final path, with every link resolved, is the path it was opened
// by (compared without case): no link of any kind, a Unix symbolic link under Wine included,
// lies on the way to the file.
bool opened_by_own_path(void* handle, const std::wstring& path);

// True when the open handle is a plain file: no reparse point, exactly one name (no hard link
// to it elsewhere), and reached by its own path.
bool is_plain_file(void* handle, const std::wstring& path);

// True when nothing has that name, or a plain file (see is_plain_file) has it.
bool absent_or_plain_file(const std::wstring& path);

// Writes data as the file at path without ever writing through an existing name: a new file
// of a name nobody holds is written in the same folder and renamed over path, so a link found
// at path is replaced, never followed. False (and path untouched) on any failure.
bool write_file_replacing(const std::wstring& path, const void* data, size_t size);

// Deletes the file at path only when it is a plain file (see is_plain_file); a link is left as
// it is, so that its target is not deleted. True when no file of that name is left to delete
// by this program, false when one was refused or could not be deleted.
bool delete_plain_file(const std::wstring& path);

}  // namespace util
