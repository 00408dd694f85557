/*
 * Decides whether a configuration's signed terms hold against the limits of the build and the
 * machine. Check takes version, serial, expiry, size and digest in turn and returns at the first
 * one that fails, so accepted is set after the last test. The parsers confirm that their text is
 * digits before converting it, and report unreadable input as nullopt, which Check turns into a
 * refusal. Nothing is stored here: the accepted serial goes back in the Verdict for the caller to
 * keep.
 */
#include "configuration_terms.h"

#include <algorithm>

#include "civil_time.h"

namespace configuration_terms {

namespace {

// The range is tested first, so the iterators stay inside the text. A count of 0 yields true,
// which is why callers rule out empty parts themselves.
bool all_digits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Does no checking of its own; the range must have passed all_digits and be short enough for an
// int.
int digits_at(const std::string& text, size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// m must be 1 to 12, as it indexes the table. Century years are leap years when divisible by 400:
// 2000 has a 29 February, 1900 has not.
int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Accepts lower-case digits, so the text has to go through lower first.
bool is_sha256_hex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Starts from a fresh Verdict, so a serial or size already noted by Check does not leak into a
// refusal.
Verdict refuse(std::string reason) {
    Verdict v;
    v.reason = "Configuration Error: " + std::move(reason);
    return v;
}

}  // namespace

std::optional<std::vector<uint32_t>> ParseVersion(const std::string& text) {
    std::vector<uint32_t> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const size_t end = dot == std::string::npos ? text.size() : dot;
        // Ten digits are enough for 4294967295 and keep stoull far from its own overflow
        // exception. An empty part, as in "2..1" or "2.", has end equal to start.
        if (end == start || end - start > 10 || !all_digits(text, start, end - start)) {
            return std::nullopt;
        }
        const uint64_t value = std::stoull(text.substr(start, end - start));
        // Ten digits can still exceed 32 bits: 4294967296 is refused here.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
        parts.push_back(static_cast<uint32_t>(value));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Compares parts as numbers from the left, so 2.10 is newer than 2.9.
int CompareVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const uint32_t x = i < a.size() ? a[i] : 0;
        const uint32_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// The length test comes first and makes the fixed indexes below valid.
std::optional<int64_t> ParseUtcTime(const std::string& text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z' || !all_digits(text, 0, 4) || !all_digits(text, 5, 2) ||
        !all_digits(text, 8, 2) || !all_digits(text, 11, 2) || !all_digits(text, 14, 2) || !all_digits(text, 17, 2)) {
        return std::nullopt;
    }
    const int y = digits_at(text, 0, 4), mo = digits_at(text, 5, 2), d = digits_at(text, 8, 2);
    const int h = digits_at(text, 11, 2), mi = digits_at(text, 14, 2), s = digits_at(text, 17, 2);
    // The month is tested before days_in_month uses it, and the order of the conditions must keep
    // that. Second 60 is refused, so leap seconds cannot be expressed.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    // Whole days plus the time of day: 1970-01-02T01:00:00Z is 1 * 86400 + 3600 = 90000.
    return base::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

std::optional<uint64_t> ParseCount(const std::string& text) {
    // Nineteen digits stay below 2^64, so stoull cannot throw for range; leading zeros count
    // towards the limit.
    if (text.empty() || text.size() > 19 || !all_digits(text, 0, text.size())) {
        return std::nullopt;
    }
    const uint64_t value = std::stoull(text);
    // Keeps the value within int64_t, which Check relies on when it casts the size.
    if (value > static_cast<uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return value;
}

// A key that is present but cannot be read refuses the configuration: the maker signed
// something this program does not understand, and guessing could let an old one through.
Verdict Check(const SignedKeys& keys, const Limits& limits) {
    Verdict v;
    if (!limits.minVersion.empty() && keys.ver) {
        const auto floor = ParseVersion(limits.minVersion);
        const auto ver = ParseVersion(*keys.ver);
        // A floor that cannot be read refuses the configuration instead of counting as no floor.
        if (!floor) {
            return refuse("the build's lowest package version \"" + limits.minVersion + "\" is not a version");
        }
        if (!ver) {
            return refuse("ver \"" + *keys.ver + "\" is not a version; the lowest accepted is " + limits.minVersion);
        }
        if (CompareVersions(*ver, *floor) < 0) {
            return refuse("ver " + *keys.ver + " is older than the lowest accepted version " + limits.minVersion);
        }
    }
    if (keys.serial) {
        const auto serial = ParseCount(*keys.serial);
        if (!serial) {
            return refuse("serial \"" + *keys.serial + "\" is not a decimal number");
        }
        // An unreadable mark matters just for configurations that carry a serial; without one this
        // block is skipped.
        if (!limits.serialMark) {
            return refuse("serial " + *keys.serial + " cannot be checked: the highest accepted serial is unreadable");
        }
        // An equal serial passes, so the same configuration can be used again: with a mark of 5,
        // serial 5 is accepted and 4 refused.
        if (*serial < *limits.serialMark) {
            return refuse("serial " + *keys.serial + " is lower than the highest accepted serial " +
                          std::to_string(*limits.serialMark));
        }
        v.serial = serial;
    }
    if (keys.expires) {
        const auto expires = ParseUtcTime(*keys.expires);
        if (!expires) {
            return refuse("expires \"" + *keys.expires + "\" is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ");
        }
        // The expiry second itself already counts as expired.
        if (limits.nowUtc >= *expires) {
            return refuse("the configuration expired at " + *keys.expires);
        }
    }
    if (keys.size) {
        const auto size = ParseCount(*keys.size);
        if (!size) {
            return refuse("size \"" + *keys.size + "\" is not a decimal number of bytes");
        }
        v.size = static_cast<int64_t>(*size);
    }
    if (keys.sha256) {
        // Upper-case digests are accepted and normalised here; the refusal quotes the text as it
        // was signed.
        const std::string digest = lower(*keys.sha256);
        if (!is_sha256_hex(digest)) {
            return refuse("sha256 \"" + *keys.sha256 + "\" is not 64 hexadecimal digits");
        }
        v.sha256 = digest;
    }
    v.accepted = true;
    return v;
}

}  // namespace configuration_terms
