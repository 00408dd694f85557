// The usage report's events, in their order and as often as counted.
#include "usage_report.h"

#include <gtest/gtest.h>

namespace {

TEST(UsageReport, EventsInTheirOrderAsOftenAsCounted) {
    UsageCounters c;
    EXPECT_EQ(UsageReportEvents(c), std::vector<int32_t>{1});
    c.browseUseCount = 2;
    c.installPressCount = 1;
    c.downloadSucceeded = 1;
    c.installSucceeded = 1;
    c.exitConfirmed = 1;
    c.productLaunched = 1;
    c.manualDownloads = 1;
    c.failureBoxEvents = 2;
    EXPECT_EQ(UsageReportEvents(c), (std::vector<int32_t>{1, 2, 2, 3, 4, 5, 6, 9, 10, 10}))
        << "8 belongs to the application";
}

}  // namespace
