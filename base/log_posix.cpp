// The native build's log files (tests and tools): plain POSIX calls, links never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "log_platform.h"

namespace base::log_platform {

namespace {

// Callers join names with a backslash, which becomes a slash here. Each character is cut to one
// char, so paths are expected to be ASCII.
std::string narrow(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path) {
        out += c == L'\\' ? '/' : static_cast<char>(c);
    }
    return out;
}

// A folder of its own: no link, owned by this user.
bool usable_folder(const std::string& path) {
    // lstat looks at the link itself, where stat would report the folder behind it.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

log_stamp now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0. The kernel's thread number is used, which
    // system tools show too.
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(ms % 1000),
            static_cast<unsigned long>(syscall(SYS_gettid))};
}

bool prepare_folder(const std::wstring& folder) {
    const std::string path = narrow(folder);
    // Starts at 1 to skip the root's slash: "/tmp/a/b" tries "/tmp", then "/tmp/a". Failures here
    // are ignored, since the last mkdir fails anyway if a parent is missing.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
    }
    // EEXIST also comes back for a plain file or a link, so usable_folder has the last word.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
    }
    return usable_folder(path);
}

void release_folder() {}

intptr_t create_new_file(const std::wstring& path) {
    const std::string p = narrow(path);
    // A missing file is no error here. If the name is still taken afterwards, O_EXCL makes open
    // fail instead of reusing what is there.
    unlink(p.c_str());
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd < 0 ? -1 : fd;
}

bool write_all(intptr_t file, const char* data, size_t size) {
    while (size > 0) {
        // write may take only part of the data, so the loop moves on by what was taken. An
        // interrupted call is repeated, and a result of 0 counts as failure so that the loop
        // cannot spin.
        const ssize_t n = write(static_cast<int>(file), data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void close_file(intptr_t file) {
    // The log closes its file without checking for one, so -1 must be accepted.
    if (file != -1) {
        close(static_cast<int>(file));
    }
}

bool move_replacing(const std::wstring& from, const std::wstring& to) {
    // rename replaces the target in one step, and a link at either name is itself renamed or
    // replaced.
    return std::rename(narrow(from).c_str(), narrow(to).c_str()) == 0;
}

void remove_file(const std::wstring& path) {
    unlink(narrow(path).c_str());
}

std::wstring default_folder() {
    return L"/tmp/autoupdate-log";
}

}  // namespace base::log_platform
