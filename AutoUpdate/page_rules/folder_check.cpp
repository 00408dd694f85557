/*
 * Unknown free space fails the folder, just as too little does.
 */
#include "folder_check.h"

bool FolderPasses(bool writeProbeOpened, std::optional<uint64_t> freeBytes) {
    return writeProbeOpened && freeBytes.has_value() && *freeBytes >= kMinimumFreeBytes;
}
