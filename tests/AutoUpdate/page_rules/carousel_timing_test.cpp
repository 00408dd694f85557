// The progress page's timing rules as tables: the carousel's hold and fades, the slow-download
// hint and the bar's fill width.
#include "carousel_timing.h"

#include <gtest/gtest.h>

namespace {

TEST(Carousel, HoldsFiftyOneTicksThenFadesOutAndInOverElevenEach) {
    CarouselState s;
    int ticks = 0;
    while (!s.fadingOut) {
        CarouselTick100(s);
        CarouselTick101(s);
        ++ticks;
        ASSERT_LT(ticks, 100);
    }
    EXPECT_EQ(ticks, 51);
    ticks = 0;
    while (!s.fadingIn) {
        CarouselTick100(s);
        CarouselTick101(s);
        ++ticks;
    }
    // Eleven ticks of fade-out: the first is the tick that ended the hold above (it already
    // takes 0.1 off); ten steps of 0.1f leave a little below zero (-7.45e-8 in single precision),
    // seen at the eleventh.
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(s.current, 1);
    EXPECT_EQ(s.previous, 0);
    ticks = 0;
    while (s.fadingIn) {
        CarouselTick100(s);
        CarouselTick101(s);
        ++ticks;
    }
    // Ten steps of 0.1f sum to 1.00000012 in single precision, seen at the eleventh tick.
    EXPECT_EQ(ticks, 11);
    EXPECT_FLOAT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(s.holdTicks, 50u);
}

TEST(Carousel, WrapsAfterTheThirdSlide) {
    CarouselState s;
    s.current = 2;
    s.fadingOut = true;
    s.alpha = 0.0f;
    CarouselTick101(s);
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(s.previous, 2);
}

TEST(SlowDownload, HintForSomeBytesButLessThanAMebibyte) {
    EXPECT_TRUE(SlowDownloadHint(1000, 0, true));
    EXPECT_TRUE(SlowDownloadHint(1048575 + 10, 10, true));
    EXPECT_FALSE(SlowDownloadHint(1048576 + 10, 10, true));
    EXPECT_FALSE(SlowDownloadHint(500, 500, true)) << "a full stall never shows it";
    EXPECT_FALSE(SlowDownloadHint(0, 0, true));
    EXPECT_FALSE(SlowDownloadHint(1000, 0, false)) << "installing";
    EXPECT_TRUE(SlowDownloadHint(100, 2000, true)) << "after a reset the count went back";
}

TEST(ProgressBar, FillWidthWithItsSixPixelMinimum) {
    EXPECT_EQ(ProgressFillWidth(0, 680), 0);
    EXPECT_EQ(ProgressFillWidth(1, 680), 6);
    EXPECT_EQ(ProgressFillWidth(1, 300), 6) << "3 pixels raised to 6";
    EXPECT_EQ(ProgressFillWidth(50, 680), 340);
    EXPECT_EQ(ProgressFillWidth(100, 680), 680);
}

}  // namespace
