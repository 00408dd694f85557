// The configuration's terms: what counts as a version, a UTC time and a count, and which
// configurations are current for a build's floor, a machine's serial mark and the clock.
#include "configuration_terms.h"

#include <gtest/gtest.h>

namespace {

using namespace configuration_terms;

TEST(ConfigurationTerms, VersionsCompareAsDottedNumbers) {
    struct Case {
        const char *a, *b;
        int order;  // sign of a against b
    };
    const Case cases[] = {
        {"2.1.0", "2.1.0", 0}, {"2.1", "2.1.0", 0},   {"2.10.0", "2.9.9", 1}, {"0.9.0", "2.0.0", -1},
        {"10", "9.99", 1},     {"2.0.0.1", "2.0", 1}, {"007.2", "7.2", 0},    {"4294967295", "4294967294", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        const auto a = ParseVersion(c.a), b = ParseVersion(c.b);
        ASSERT_TRUE(a && b);
        const int order = CompareVersions(*a, *b);
        // Folds the result to -1, 0 or 1, so that only the sign of CompareVersions matters, not
        // its size.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
    // Every component needs at least one digit and nothing but digits, with no blanks trimmed.
    // Each must also fit 32 unsigned bits: 4294967295 parses in the table above, 4294967296 does
    // not.
    for (const char* bad : {"", "2.", ".2", "2..1", "2.x", "v2", "2.1-beta", " 2.1", "-1", "4294967296", "1.2 "}) {
        EXPECT_FALSE(ParseVersion(bad)) << bad;
    }
}

TEST(ConfigurationTerms, UtcTimesHaveOneForm) {
    EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00Z"), 0);
    // Day 11017 after the epoch, times 86400. It is right only if 29 February 2000 is counted, the
    // leap day of a century year.
    EXPECT_EQ(ParseUtcTime("2000-03-01T00:00:00Z"), 951868800);
    EXPECT_EQ(ParseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
    // One second past the largest signed 32-bit value, so the result must be held in 64 bits.
    EXPECT_EQ(ParseUtcTime("2038-01-19T03:14:08Z"), 2147483648LL);
    for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
                            "2024-01-01 00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00+01:00", "2024-01-01",
                            "", "2024-1-01T00:00:00Z", "2024-01-00T00:00:00Z"}) {
        EXPECT_FALSE(ParseUtcTime(bad)) << bad;
    }
}

TEST(ConfigurationTerms, CountsArePlainDigits) {
    EXPECT_EQ(ParseCount("0"), 0u);
    // The limit is the signed 64-bit maximum. One more, the last bad text below, would still fit
    // an unsigned 64-bit integer but is refused.
    EXPECT_EQ(ParseCount("9223372036854775807"), 9223372036854775807ULL);
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "1e3", "9223372036854775808"}) {
        EXPECT_FALSE(ParseCount(bad)) << bad;
    }
}

using text = std::optional<std::string>;
// An argument left out stays nullopt, meaning the configuration lacks that key, which Check treats
// differently from a key with unusable text.
SignedKeys keys(text ver, text serial = {}, text expires = {}, text size = {}, text sha256 = {}) {
    SignedKeys k;
    k.ver = ver;
    k.serial = serial;
    k.expires = expires;
    k.size = size;
    k.sha256 = sha256;
    return k;
}

// Each row one configuration against one machine; the reason names what the log must say.
TEST(ConfigurationTerms, CurrentConfigurationsAreAcceptedAndOthersRefusedWithTheReason) {
    // A fixed clock, so that the rows around the expiry time give the same result whenever the
    // test runs.
    const int64_t now = *ParseUtcTime("2026-12-21T08:00:00Z");
    struct Case {
        const char* what;
        SignedKeys keys;
        std::string floor;
        // nullopt stands for a mark that could not be read. It refuses a configuration that has a
        // serial but not one without.
        std::optional<uint64_t> mark;
        const char* refusal;  // nullptr: accepted
    };
    const std::string sha(64, 'A');
    // The boundaries differ by key. A version equal to the floor and a serial equal to the mark
    // are accepted, but a configuration is current only while the clock is before its expiry:
    // 08:00:01 passes at 08:00:00, and 08:00:00 itself is refused.
    const Case cases[] = {
        {"no floor, no optional keys", keys("0.1"), "", 0, nullptr},
        {"at the floor", keys("2.0.0"), "2.0.0", 0, nullptr},
        {"above the floor by a number, not by text", keys("2.10"), "2.9", 0, nullptr},
        {"below the floor", keys("0.9.0"), "2.0.0", 0, "ver 0.9.0 is older than the lowest accepted version 2.0.0"},
        {"no version at all", keys(std::nullopt), "2.0.0", 0, nullptr},
        {"a version that is not one", keys("2.1-beta"), "2.0.0", 0, "ver \"2.1-beta\" is not a version"},
        {"serial equal to the mark", keys("2.1", "7"), "2.0", 7, nullptr},
        {"serial above the mark", keys("2.1", "8"), "2.0", 7, nullptr},
        {"serial below the mark", keys("2.1", "6"), "2.0", 7, "serial 6 is lower than the highest accepted serial 7"},
        {"serial and an unreadable mark", keys("2.1", "8"), "2.0", std::nullopt,
         "the highest accepted serial is unreadable"},
        {"no serial and an unreadable mark", keys("2.1"), "2.0", std::nullopt, nullptr},
        {"serial not a number", keys("2.1", "7a"), "2.0", 0, "serial \"7a\" is not a decimal number"},
        {"expires later", keys("2.1", std::nullopt, "2026-12-21T08:00:01Z"), "", 0, nullptr},
        {"expires now", keys("2.1", std::nullopt, "2026-12-21T08:00:00Z"), "", 0,
         "the configuration expired at 2026-12-21T08:00:00Z"},
        {"expires not a time", keys("2.1", std::nullopt, "tomorrow"), "", 0, "expires \"tomorrow\" is not a UTC time"},
        {"size not a number", keys("2.1", std::nullopt, std::nullopt, "12 KB"), "", 0,
         "size \"12 KB\" is not a decimal"},
        {"sha256 too short", keys("2.1", std::nullopt, std::nullopt, std::nullopt, "abc"), "", 0,
         "sha256 \"abc\" is not 64 hexadecimal digits"},
        {"sha256 in upper case", keys("2.1", std::nullopt, std::nullopt, std::nullopt, sha), "", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = Check(c.keys, Limits{c.floor, c.mark, now});
        EXPECT_EQ(v.accepted, c.refusal == nullptr) << v.reason;
        if (c.refusal) {
            // rfind with position 0 can match only at the start, so the prefix must open the
            // reason, while the row's own text may stand anywhere after it.
            EXPECT_EQ(v.reason.rfind("Configuration Error: ", 0), 0u) << v.reason;
            EXPECT_NE(v.reason.find(c.refusal), std::string::npos) << v.reason;
        }
    }
    // An accepted verdict also carries the parsed values for the caller, with the digest folded to
    // lower case so that it can be compared directly with a computed one in that form.
    const Verdict v = Check(keys("2.1", "8", "2027-01-01T00:00:00Z", "300000", sha), Limits{"2.0", 7, now});
    ASSERT_TRUE(v.accepted);
    EXPECT_EQ(v.serial, 8u);
    EXPECT_EQ(v.size, 300000);
    EXPECT_EQ(v.sha256, std::string(64, 'a'));
}

}  // namespace
