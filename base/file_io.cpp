// Platform-neutral half of the file layer: the move fallback and the volume kind.
#include "file_io.h"

#include <cstring>
#include <memory>

#include "file_io_platform.h"
#include "scoped_file.h"

namespace util {

bool file_is_directory(const std::wstring& path) {
    return is_directory(path);
}

// Moves without overwriting: an existing destination is an error. On failure error holds
// move_failed and a code, except when the fallback copy fails, where file_copy fills it.
bool file_move(const std::wstring& source, const std::wstring& destination, _FILE_ERROR& error) {
    error.reset();
    // A separate record, so that looking for a destination that should be absent leaves nothing in
    // the caller's error.
    _FILE_ERROR probe;
    if (!file_exists(source, probe)) {
        error.set(syserr::file_not_found, file_message::move_failed);
        return false;
    }
    if (file_exists(destination, probe)) {
        error.set(syserr::already_exists, file_message::move_failed);
        return false;
    }
    if (native_move(source, destination)) {
        return true;
    }
    // Typically another volume: copy, then remove the source.
    if (!file_copy(source, destination, error)) {
        return false;
    }
    _FILE_ERROR removal;
    if (file_delete(source, removal)) {
        return true;
    }
    // The source could not be removed, so the copy is deleted again rather than leaving the file
    // in both places. Its own record keeps the removal's code for the caller.
    _FILE_ERROR cleanup;
    file_delete(destination, cleanup);
    error.set(removal.code, file_message::move_failed);
    return false;
}

volume_type volume_kind_from_boot_sector(const void* sector, size_t size) {
    constexpr size_t sector_size = 512;
    const auto* b = static_cast<const unsigned char*>(sector);
    if (!b || size < sector_size || b[510] != 0x55 || b[511] != 0xAA) {
        return volume_type::other;
    }
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0) {
        return volume_type::ntfs;
    }
    // The fields are little-endian and some lie at odd offsets (11, 17), so they are put together
    // byte by byte.
    auto u16 = [b](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&u16](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    const uint32_t bytes_per_sector = u16(11);
    const uint32_t sectors_per_cluster = b[13];
    const uint32_t reserved = u16(14);
    const uint32_t fats = b[16];
    const uint32_t root_entries = u16(17);
    // A zero 16-bit count means the value is in the 32-bit field, here and for the FAT size below.
    const uint64_t total = u16(19) != 0 ? u16(19) : u32(32);
    const uint64_t fat_sectors = u16(22) != 0 ? u16(22) : u32(36);
    const bool sector_ok =
        bytes_per_sector == 512 || bytes_per_sector == 1024 || bytes_per_sector == 2048 || bytes_per_sector == 4096;
    // A power of two has a single bit set, so n & (n - 1) is 0: 8 passes, 6 does not.
    const bool cluster_ok = sectors_per_cluster != 0 && (sectors_per_cluster & (sectors_per_cluster - 1)) == 0;
    if (!sector_ok || !cluster_ok || reserved == 0 || fats == 0 || fat_sectors == 0 || total == 0) {
        return volume_type::other;
    }
    // Root entries take 32 bytes each, rounded up to whole sectors: 512 entries at 512 bytes per
    // sector make 32.
    const uint64_t root_sectors = (root_entries * 32ull + bytes_per_sector - 1) / bytes_per_sector;
    const uint64_t meta = reserved + fats * fat_sectors + root_sectors;
    // Keeps the unsigned subtraction below from wrapping round.
    if (meta >= total) {
        return volume_type::other;
    }
    // With 204800 sectors in total, 433 of them meta and 4 per cluster, this gives 51091 clusters,
    // hence fat.
    const uint64_t clusters = (total - meta) / sectors_per_cluster;
    return clusters < 65525 ? volume_type::fat : volume_type::fat32;
}

volume_type volume_kind_of_image(const std::wstring& path) {
    scoped_file in(file_fopen(path, "rb"));
    if (!in) {
        return volume_type::other;
    }
    unsigned char sector[512];
    // A short read needs no test here, since fewer than 512 bytes give other.
    const size_t got = std::fread(sector, 1, sizeof sector, in.get());
    return volume_kind_from_boot_sector(sector, got);
}

}  // namespace util
