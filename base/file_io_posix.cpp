// POSIX back end of the file layer. errno values are reported as the Windows system error
// codes that the engine's tables are written in.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

#include "file_io.h"
#include "file_io_platform.h"

namespace util {

namespace {

std::string native(const std::wstring& path) {
    return wide_to_utf8(path);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Both "/" and "."
// give themselves back, and volume_kind relies on that to end its climb.
std::string parent_of(const std::string& path) {
    const auto cut = path.find_last_of('/');
    if (cut == std::string::npos) {
        return ".";
    }
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Takes errno by value because the stat made for ENOENT can overwrite it. Calls on an open handle
// pass an empty path, for which parent_of gives ".".
int32_t system_code(int err, const std::string& path) {
    switch (err) {
    case ENOENT: {
        // Windows tells a missing file from a missing folder on the way to it.
        struct stat st {};
        // After ENOENT on "/a/b/c", an "/a/b" that can be reached means that just the file is
        // missing; otherwise the folder is reported as missing.
        return ::stat(parent_of(path).c_str(), &st) == 0 ? syserr::file_not_found : syserr::path_not_found;
    }
    case ENOTDIR:
        return syserr::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return syserr::access_denied;
    case EBADF:
        return syserr::invalid_handle;
    case EXDEV:
        return syserr::not_same_device;
    case EINVAL:
        return syserr::invalid_parameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return syserr::disk_full;
    case ENAMETOOLONG:
    case EILSEQ:
        return syserr::invalid_name;
    case EEXIST:
        return syserr::already_exists;
    case ENXIO:
    case ENODEV:
        return syserr::no_such_device;
    case ESTALE:
    case EIO:
        return syserr::file_invalid;
    default:
        // The errno value stays readable in the low bits: EMFILE, 24 on Linux, becomes 0x20000018.
        return 0x20000000 | err;  // customer bit: not a Windows code, maps to file_error
    }
}

// Call this straight after the failing system call: errno is read here, and a close or unlink in
// between could replace it.
void fail(_FILE_ERROR& error, const std::string& path, const char* text) {
    error.set(system_code(errno, path), text);
}

// file_close flushes to disk, as FlushFileBuffers does on Windows. Writing a large download
// back while it arrives keeps that final flush short instead of paying for the whole file at
// the end; the kick starts the write-back and does not wait for it.
void start_write_back(int fd, size_t written) {
    constexpr uint64_t kick_every = 16u << 20;
    static std::atomic<uint64_t> unflushed{0};
    // The counter is shared by all descriptors and threads. fetch_add returns the old total, so
    // written is added again: with 12 MiB counted and 5 MiB new, 17 MiB passes the 16 MiB mark,
    // and the kick goes to the descriptor of this write. Offset 0 with length 0 covers that file
    // to its end.
    if (unflushed.fetch_add(written) + written >= kick_every) {
        unflushed = 0;
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
        (void)fd;
#endif
    }
}

// Copies from the current position of both descriptors until read reports the end. On false, errno
// still tells why, and file_copy depends on that.
bool copy_contents(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept fewer bytes than it was offered: if it takes 600 of 1000, the next
        // round starts at byte 600 with 400 left.
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer.data() + put, static_cast<size_t>(got - put));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            put += n;
        }
    }
}

}  // namespace

// stat follows symbolic links, so a link to a folder counts as a folder here, while file_exists
// looks at the link itself.
bool is_directory(const std::wstring& path) {
    struct stat st {};
    return ::stat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// rename replaces an existing destination file in one step, whereas MoveFileW in the Windows back
// end refuses an existing destination.
bool native_move(const std::wstring& source, const std::wstring& destination) {
    return ::rename(native(source).c_str(), native(destination).c_str()) == 0;
}

bool file_exists(const std::wstring& path, _FILE_ERROR& error) {
    error.reset();
    const std::string p = native(path);
    struct stat st {};
    // lstat examines the name itself, so a symbolic link whose target is gone still counts as
    // existing.
    if (::lstat(p.c_str(), &st) == 0) {
        return true;
    }
    const int32_t code = system_code(errno, p);
    // These three codes are a definite no and leave error clear. After any other code, such as
    // access_denied, false means that the question could not be answered, and callers must look at
    // error to tell the two apart.
    if (code != syserr::file_not_found && code != syserr::path_not_found && code != syserr::invalid_name) {
        error.set(code, file_message::not_exist);
    }
    return false;
}

bool file_delete(const std::wstring& path, _FILE_ERROR& error) {
    error.reset();
    const std::string p = native(path);
    if (::unlink(p.c_str()) == 0) {
        return true;
    }
    const int32_t code = system_code(errno, p);
    // A file that is already gone is the result the caller asked for, so deleting twice succeeds
    // both times.
    if (code == syserr::file_not_found || code == syserr::path_not_found) {
        return true;
    }
    error.set(code, file_message::delete_failed);
    return false;
}

bool file_copy(const std::wstring& source, const std::wstring& destination, _FILE_ERROR& error) {
    error.reset();
    const std::string src = native(source);
    const std::string dst = native(destination);
    // The source is opened first, so that a missing or unreadable source leaves the destination
    // untouched.
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fail(error, src, file_message::copy_failed);
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    // The source's permission bits apply only when the destination is created, and the umask still
    // narrows them: 0666 under umask 022 becomes 0644.
    const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        fail(error, dst, file_message::copy_failed);
        ::close(in);
        return false;
    }
    const bool copied = copy_contents(in, out);
    // Saved at once, because the two close calls below may overwrite the reason for a failed copy.
    const int copy_errno = errno;
    ::close(in);
    // Some file systems report a delayed write error only at close, so the copy counts as done
    // only when this succeeds too.
    const bool closed = ::close(out) == 0;
    if (copied && closed) {
        return true;
    }
    // When the copy itself went well, errno already holds the reason from closing the destination;
    // otherwise the saved one is put back for fail.
    errno = copied ? errno : copy_errno;
    fail(error, dst, file_message::copy_failed);
    ::unlink(dst.c_str());  // never leave half a copy behind
    return false;
}

// Creates a missing file and keeps the contents of an existing one. The position starts at 0, so
// appending needs a file_seek first, and rewriting with less data needs file_set_size to drop the
// old tail.
file_handle file_open(const std::wstring& path, _FILE_ERROR& error) {
    error.reset();
    const std::string p = native(path);
    // No O_CLOEXEC: the handle is inheritable by child processes, as on Windows.
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
        fail(error, p, file_message::open_failed);
        return {};
    }
    return {fd, file_mode_read_write};
}

bool file_write(file_handle& file, const void* data, int64_t length, _FILE_ERROR& error) {
    error.reset();
    if (!file.writable()) {
        error.set(syserr::invalid_parameter, file_message::write_failed);
        return false;
    }
    // One call writes at most 4 GiB - 1, as WriteFile does with the low 32 bits of length.
    const auto want = static_cast<uint32_t>(static_cast<uint64_t>(length) & 0xFFFFFFFFu);
    const char* p = static_cast<const char*>(data);
    size_t put = 0;
    // Continues after partial writes until want bytes are out. On failure some bytes may already
    // be in the file and the position has moved past them.
    while (put < want) {
        const ssize_t n = ::write(static_cast<int>(file.handle), p + put, want - put);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(error, {}, file_message::write_failed);
            return false;
        }
        put += static_cast<size_t>(n);
    }
    start_write_back(static_cast<int>(file.handle), put);
    return true;
}

bool file_seek(file_handle& file, int64_t offset, _FILE_ERROR& error) {
    error.reset();
    if (!file.is_open()) {
        error.set(syserr::invalid_parameter, file_message::seek_failed);
        return false;
    }
    // The offset counts from the start of the file. A position beyond the end is accepted, and a
    // negative one comes back as invalid_parameter.
    if (::lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail(error, {}, file_message::seek_failed);
        return false;
    }
    return true;
}

bool file_read(file_handle& file, void* data, uint32_t length, uint32_t* done, _FILE_ERROR& error) {
    error.reset();
    *done = 0;
    if (!file.is_open()) {
        error.set(syserr::invalid_parameter, file_message::read_failed);
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(file.handle), data, length);
        // A short read is a success, and 0 bytes for a nonzero length means the end of the file,
        // so callers must use done and not assume that length was filled.
        if (n >= 0) {
            *done = static_cast<uint32_t>(n);
            return true;
        }
        if (errno != EINTR) {
            fail(error, {}, file_message::read_failed);
            return false;
        }
    }
}

bool file_set_size(file_handle& file, int64_t size, _FILE_ERROR& error) {
    error.reset();
    if (!file.writable()) {
        error.set(syserr::invalid_parameter, file_message::size_failed);
        return false;
    }
    // Growing the file adds zero bytes. The read and write position does not move, even when it
    // now lies beyond the end.
    if (::ftruncate(static_cast<int>(file.handle), static_cast<off_t>(size)) != 0) {
        fail(error, {}, file_message::size_failed);
        return false;
    }
    return true;
}

// Returns -1 on failure, since 0 is the valid size of an empty file. The position is left alone.
int64_t file_size(file_handle& file, _FILE_ERROR& error) {
    error.reset();
    struct stat st {};
    if (!file.is_open()) {
        error.set(syserr::invalid_parameter, file_message::read_failed);
        return -1;
    }
    if (::fstat(static_cast<int>(file.handle), &st) != 0) {
        fail(error, {}, file_message::read_failed);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool file_flush(file_handle& file, _FILE_ERROR& error) {
    error.reset();
    if (!file.is_open()) {
        error.set(syserr::invalid_handle, file_message::flush_failed);
        return false;
    }
    if (::fsync(static_cast<int>(file.handle)) != 0) {
        fail(error, {}, file_message::flush_failed);
        return false;
    }
    return true;
}

bool folder_flush(const std::wstring& folder, _FILE_ERROR& error) {
    error.reset();
    const std::string path = native(folder.empty() ? std::wstring(L".") : folder);
    // Syncing a file does not necessarily save its name, so a creation or rename needs its folder
    // synced as well. O_DIRECTORY makes a plain file fail with ENOTDIR, reported as
    // path_not_found.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, path, file_message::flush_failed);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok) {
        fail(error, path, file_message::flush_failed);
    }
    ::close(fd);
    return ok;
}

// Has no way to report a failed flush, so a caller that must know calls file_flush first. Clearing
// the handle makes a second close do nothing.
void file_close(file_handle& file) {
    if (!file.is_open()) {
        return;
    }
    ::fsync(static_cast<int>(file.handle));
    ::close(static_cast<int>(file.handle));
    file.handle = invalid_native_file;
    file.mode = 0;
}

std::FILE* file_fopen(const std::wstring& path, const char* mode) {
    return std::fopen(native(path).c_str(), mode);
}

volume_type volume_kind(const std::wstring& path) {
    // The nearest existing folder on the way up stands for the path's volume.
    std::string p = native(path);
    struct statfs fs {};
    // For a "/data/new/file" not yet created, this tries "/data/new", then "/data", then "/". It
    // gives up when parent_of returns its own input.
    while (::statfs(p.c_str(), &fs) != 0) {
        const std::string up = parent_of(p);
        if (up == p) {
            return volume_type::other;
        }
        p = up;
    }
    constexpr long msdos_magic = 0x4d44;
    constexpr long ntfs_magic = 0x5346544e;  // ntfs and ntfs3 drivers
    if (fs.f_type == ntfs_magic) {
        return volume_type::ntfs;
    }
    // A count of 65524 clusters gives fat and 65525 gives fat32.
    if (fs.f_type == msdos_magic) {
        // vfat does not say which FAT it mounted; the cluster count decides, as the format does.
        return fs.f_blocks >= 65525 ? volume_type::fat32 : volume_type::fat;
    }
    return volume_type::other;
}

int64_t volume_free_bytes(const std::wstring& folder) {
    struct statvfs vs {};
    if (::statvfs(native(folder).c_str(), &vs) != 0) {
        return -1;
    }
    // f_bfree counts in units of f_frsize: 1000 free blocks of 4096 bytes give 4096000. It
    // includes blocks reserved for the superuser, and both factors are widened before the
    // multiplication.
    return static_cast<int64_t>(vs.f_bfree) * static_cast<int64_t>(vs.f_frsize);
}

}  // namespace util
