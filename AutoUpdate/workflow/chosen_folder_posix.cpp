// POSIX side of the folder checks, for the native build.
#include <fcntl.h>
#include <unistd.h>

#include "chosen_folder.h"
#include "text_conversion.h"

bool FolderTakesFiles(const std::wstring& folder) {
    const std::string probe =
        util::wide_to_utf8(folder) + "/AutoUpdate.write-probe." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
