// The signed configuration's terms that decide whether it is current and what exactly it lets
// the installer run: the package version against the build's floor, and the optional keys
// serial (never lower than the highest one this machine accepted), expires (UTC), size and
// sha256 of the package. A configuration that breaks one of them is refused as if its
// signature had not verified: an old, correctly signed configuration replayed by a server the
// maker does not control must not install the old package it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace configuration_terms {

// The keys of section "config" that the terms read; an optional key absent from the
// configuration is nullopt (older configurations carry none of them and keep working).
struct SignedKeys {
    std::optional<std::string> ver;  // absent: no floor applies (the version property is then 0)
    std::optional<std::string> serial, expires, size, sha256;
};

// What this build and this machine accept.
struct Limits {
    std::string minVersion;              // the settings profile's floor; empty: none
    std::optional<uint64_t> serialMark;  // highest serial accepted here; nullopt: the store is unreadable
    int64_t nowUtc = 0;                  // seconds since 1970-01-01 00:00:00 UTC
};

struct Verdict {
    bool accepted = false;
    std::string reason;                 // when refused: one log line naming what and why
    std::optional<uint64_t> serial;     // accepted: the serial to keep as the new mark
    std::optional<int64_t> size;        // accepted: the package's exact size in bytes
    std::optional<std::string> sha256;  // accepted: the package's SHA-256, lower-case hex
};

Verdict Check(const SignedKeys& keys, const Limits& limits);

// Dotted decimal numbers, "2.1.0" -> {2, 1, 0}; nothing for an empty text, a part that is not
// all digits ("2.x", "2..1", "-1") or a part above 2^32 - 1.
std::optional<std::vector<uint32_t>> ParseVersion(const std::string& text);
// Negative, zero or positive; missing trailing parts count as 0 ("2.1" equals "2.1.0").
int CompareVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970 UTC; nothing for any other form or a date that
// does not exist.
std::optional<int64_t> ParseUtcTime(const std::string& text);
// Plain decimal digits (no sign, no spaces) up to 2^63 - 1.
std::optional<uint64_t> ParseCount(const std::string& text);

}  // namespace configuration_terms
