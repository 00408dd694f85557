// The file layer every library uses: thin wrappers over the platform's file API that report
// failures in a _FILE_ERROR record instead of throwing. Error codes are Windows system error
// codes on every platform (the POSIX back end maps errno onto them), so that the engine's
// map_file_error (download/file_errors.h) keeps one table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Paths come as UTF-8 or in the code page from command lines and files: every user of the
// file layer converts them.
#include "text_conversion.h"

namespace util {

// Windows system error codes that the engine relies on by number.
namespace syserr {
constexpr int32_t file_not_found = 2;
constexpr int32_t path_not_found = 3;
constexpr int32_t access_denied = 5;
constexpr int32_t invalid_handle = 6;
constexpr int32_t not_same_device = 17;
constexpr int32_t wrong_disk = 34;
constexpr int32_t invalid_parameter = 87;
constexpr int32_t disk_full = 112;
constexpr int32_t invalid_name = 123;
constexpr int32_t already_exists = 183;
constexpr int32_t no_such_device = 433;
constexpr int32_t file_invalid = 1006;
}  // namespace syserr

// A failed file operation: the system error code and a fixed text naming the operation.
struct _FILE_ERROR {
    int32_t code = 0;
    std::string message;

    void reset() {
        code = 0;
        message.clear();
    }
    void set(int32_t c, const char* text) {
        code = c;
        message = text;
    }
    explicit operator bool() const { return code != 0; }
};

// Fixed texts of the file operations; callers and tests compare against them.
namespace file_message {
constexpr const char* not_exist = "The file is not Exist!";
constexpr const char* delete_failed = "Failed to delete file !";
constexpr const char* copy_failed = "Failed to copy file !";
constexpr const char* move_failed = "Failed to move file !";
constexpr const char* open_failed = "Failed to open file !";
constexpr const char* write_failed = "Failed to write data to file !";
constexpr const char* seek_failed = "Failed to file_seek !";
constexpr const char* read_failed = "Failed to read file !";
constexpr const char* size_failed = "Failed to set file size !";
constexpr const char* flush_failed = "Failed to flush file !";
}  // namespace file_message

// Native handle as an integer: a Windows HANDLE or a POSIX descriptor.
using native_file = std::intptr_t;
constexpr native_file invalid_native_file = -1;  // INVALID_HANDLE_VALUE and -1 alike

constexpr uint32_t file_mode_read = 1;
constexpr uint32_t file_mode_write = 2;
constexpr uint32_t file_mode_read_write = file_mode_read | file_mode_write;

struct file_handle {
    native_file handle = invalid_native_file;
    uint32_t mode = 0;

    bool is_open() const { return handle != invalid_native_file; }
    bool writable() const { return is_open() && (mode & file_mode_read_write) == file_mode_read_write; }
};

bool file_exists(const std::wstring& path, _FILE_ERROR& error);
// True when the path names an existing folder.
bool file_is_directory(const std::wstring& path);
bool file_delete(const std::wstring& path, _FILE_ERROR& error);
bool file_copy(const std::wstring& source, const std::wstring& destination, _FILE_ERROR& error);
bool file_move(const std::wstring& source, const std::wstring& destination, _FILE_ERROR& error);
// Opens or creates the file for reading and writing; others may read and write it too.
file_handle file_open(const std::wstring& path, _FILE_ERROR& error);
bool file_write(file_handle& file, const void* data, int64_t length, _FILE_ERROR& error);
bool file_seek(file_handle& file, int64_t offset, _FILE_ERROR& error);
// Reads up to length bytes at the current position; *done receives the count (0 at the end).
bool file_read(file_handle& file, void* data, uint32_t length, uint32_t* done, _FILE_ERROR& error);
// Sets the file's length (pre-sizing a download, truncating a side file).
bool file_set_size(file_handle& file, int64_t size, _FILE_ERROR& error);
// The file's current length, or -1 with the error filled.
int64_t file_size(file_handle& file, _FILE_ERROR& error);
// Waits until the data written so far is on the disk (fsync, FlushFileBuffers).
bool file_flush(file_handle& file, _FILE_ERROR& error);
// Waits until the folder's entries (a file just created or renamed in it) are on the disk.
bool folder_flush(const std::wstring& folder, _FILE_ERROR& error);
void file_close(file_handle& file);

// stdio stream on a wide path ("rb", "wb", ...), for readers that want buffered input.
std::FILE* file_fopen(const std::wstring& path, const char* mode);

enum class volume_type { fat, fat32, ntfs, other };
volume_type volume_kind(const std::wstring& path);
// The kind a volume's first sector (its boot sector) describes: NTFS by its OEM name, FAT by
// the cluster count of its BIOS parameter block (below 65525 FAT12 or FAT16, else FAT32), as
// the FAT format itself decides; other for anything else.
volume_type volume_kind_from_boot_sector(const void* sector, size_t size);
// The same for the first sector of a device or a disk image file; other when it cannot be read.
volume_type volume_kind_of_image(const std::wstring& path);

// Total free bytes of the volume that holds folder, or -1 when the query fails.
int64_t volume_free_bytes(const std::wstring& folder);

}  // namespace util
