// Calendar dates as days since 1970-01-01, for the UTC times the program reads (a
// configuration's expiry, an HTTP date).
#pragma once

#include <cstdint>

namespace base {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1-12, day 1-31),
// negative before it; H. Hinnant's algorithm.
constexpr int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11017);
static_assert(days_from_civil(1969, 12, 31) == -1);

}  // namespace base
