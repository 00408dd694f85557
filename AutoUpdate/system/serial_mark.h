// The highest configuration serial this machine has accepted: a high-water mark kept where
// only administrators write (Windows: HKEY_LOCAL_MACHINE), so that nobody without those rights
// can lower it and have an older signed configuration accepted again.
#pragma once

#include <cstdint>
#include <optional>

// Registry key and value of the mark (local machine).
constexpr const wchar_t* kSerialMarkKey = L"SOFTWARE\\Pelio\\Savrana\\AutoUpdate";
constexpr const wchar_t* kSerialMarkValue = L"ConfigSerial";

// The mark; 0 when none has been kept yet; nothing when the store exists but cannot be read
// (the caller then refuses any configuration that carries a serial).
std::optional<uint64_t> ReadSerialMark();
// Raises the mark to serial; a lower or equal serial leaves it. False when it cannot be kept.
bool RaiseSerialMark(uint64_t serial);
