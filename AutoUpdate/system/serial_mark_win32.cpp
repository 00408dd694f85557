#include <windows.h>

#include "serial_mark.h"

namespace {

struct key_owner {
    HKEY key = nullptr;
    ~key_owner() {
        if (key) {
            ::RegCloseKey(key);
        }
    }
};

std::optional<uint64_t> read_value(HKEY key) {
    uint64_t value = 0;
    DWORD type = 0, size = sizeof value;
    const LONG rc = ::RegQueryValueExW(key, kSerialMarkValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return 0;
    }
    if (rc != ERROR_SUCCESS || type != REG_QWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The 32-bit program's view of the key (WOW6432Node on 64-bit Windows): as admin-only as the
// other, and the one every run of this program reads.
std::optional<uint64_t> ReadSerialMark() {
    key_owner k;
    const LONG rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMarkKey, 0, KEY_QUERY_VALUE, &k.key);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return 0;
    }
    if (rc != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return read_value(k.key);
}

bool RaiseSerialMark(uint64_t serial) {
    key_owner k;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialMarkKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &k.key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::optional<uint64_t> current = read_value(k.key);
    if (current && *current >= serial) {
        return true;
    }
    return ::RegSetValueExW(k.key, kSerialMarkValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&serial),
                            sizeof serial) == ERROR_SUCCESS;
}
