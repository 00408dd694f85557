// The progress page's status texts: the dots, the megabyte figures and the percentage.
#include "status_line.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLine, DotsMegabytesAndPercent) {
    // StatusDots changes the counter it is given, so the test sets it before each further call. Up
    // to 8 gives one dot, 9 to 16 two; 17 gives three and puts the counter back to 0.
    int ticks = 0;
    EXPECT_EQ(StatusDots(ticks), L".");
    ticks = 8;
    EXPECT_EQ(StatusDots(ticks), L".");
    ticks = 9;
    EXPECT_EQ(StatusDots(ticks), L"..");
    ticks = 16;
    EXPECT_EQ(StatusDots(ticks), L"..");
    ticks = 17;
    EXPECT_EQ(StatusDots(ticks), L"...");
    EXPECT_EQ(ticks, 0);
    // Megabytes are rounded down: this is one byte short of 1048576.
    EXPECT_EQ(MegabyteText(1048575), L"0MB");
    EXPECT_EQ(MegabyteText(1048576 * 3 + 5), L"3MB");
    // The product, 5242880000, does not fit in 32 bits.
    EXPECT_EQ(TotalMegabyteText(int64_t{5000} * 1048576), L"/5000MB");
    EXPECT_EQ(PercentText(37), L"37%");
    // Figures appear from 101 upwards; 100 is still too small.
    EXPECT_FALSE(ShowsDownloadFigures(100));
    EXPECT_FALSE(ShowsDownloadFigures(0));
    EXPECT_FALSE(ShowsDownloadFigures(-1));
    EXPECT_TRUE(ShowsDownloadFigures(101));
}

}  // namespace
