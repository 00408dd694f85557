// When a chosen install folder is good enough.
#pragma once

#include <cstdint>
#include <optional>

constexpr uint64_t kMinimumFreeBytes = 314572800;  // 300 MiB
// A folder passes when it could be opened for writing and its volume reports enough free space.
bool FolderPasses(bool writeProbeOpened, std::optional<uint64_t> freeBytes);
