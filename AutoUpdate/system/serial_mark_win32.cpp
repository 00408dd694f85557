/*
 * Keeps one 64-bit number in a machine-wide registry value and moves it only upwards. Reading and
 * raising share one helper, which tells a value that was never written (0) from one that cannot be
 * used (nothing). Raising reads through the key it has just opened and writes only when the new
 * number is larger.
 */
#include <windows.h>

#include "scoped_handle.h"
#include "serial_mark.h"

namespace {

struct reg_key_traits {
    using value_type = HKEY;
    static HKEY none() { return nullptr; }
    static bool is_valid(HKEY key) { return key != nullptr; }
    static void close(HKEY key) { ::RegCloseKey(key); }
};
using scoped_key = util::scoped_generic<reg_key_traits>;

std::optional<uint64_t> read_value(HKEY key) {
    uint64_t value = 0;
    DWORD type = 0, size = sizeof value;
    const LONG rc = ::RegQueryValueExW(key, kSerialMarkValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return 0;
    }
    // The size went in as the buffer's 8 bytes, so a longer value fails with ERROR_MORE_DATA; a
    // shorter one or another type is refused here.
    if (rc != ERROR_SUCCESS || type != REG_QWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The 32-bit program's view of the key (WOW6432Node on 64-bit Windows): as admin-only as the
// other, and the one every run of this program reads.
std::optional<uint64_t> ReadSerialMark() {
    scoped_key key;
    const LONG rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMarkKey, 0, KEY_QUERY_VALUE, key.receive());
    if (rc == ERROR_FILE_NOT_FOUND) {
        return 0;
    }
    if (rc != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return read_value(key.get());
}

bool RaiseSerialMark(uint64_t serial) {
    scoped_key key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialMarkKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::optional<uint64_t> current = read_value(key.get());
    // With 7 stored, 5 and 7 succeed without a write and 8 is written.
    if (current && *current >= serial) {
        return true;
    }
    return ::RegSetValueExW(key.get(), kSerialMarkValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&serial),
                            sizeof serial) == ERROR_SUCCESS;
}
