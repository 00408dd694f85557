// The stall watch: when a download without new bytes counts as stalled, and when the failure
// box closes by itself.
#include "stall_watch.h"

#include <gtest/gtest.h>

namespace {

// The function hides the enumerator of the same name inside this namespace, so the state has to be
// written ::Downloading. The error and cancel flags keep StatusView's defaults.
StatusView Downloading(float percent, int64_t total, int64_t downloaded) {
    StatusView v;
    v.state = ::Downloading;
    v.percent = percent;
    v.totalBytes = total;
    v.downloadedBytes = downloaded;
    return v;
}

// The first expectation is the stalled case. Those that follow change one thing about it, so a
// wrong answer points to a single condition.
TEST(StallWatch, ADownloadWithoutNewBytesForAPeriodIsStalled) {
    const StallSamples samples{12.5f, 5000};
    EXPECT_TRUE(DownloadStalled(Downloading(12.5f, 40000, 5000), samples));
    EXPECT_FALSE(DownloadStalled(Downloading(12.6f, 40000, 5001), samples)) << "progress";
    EXPECT_FALSE(DownloadStalled(Downloading(12.5f, 5000, 5000), samples)) << "complete";
    StatusView v = Downloading(12.5f, 40000, 5000);
    v.errorFlag = true;
    EXPECT_FALSE(DownloadStalled(v, samples)) << "a failure is already being shown";
    v = Downloading(12.5f, 40000, 5000);
    v.cancelRequested = true;
    EXPECT_FALSE(DownloadStalled(v, samples)) << "cancelled";
    v = Downloading(12.5f, 40000, 5000);
    v.state = Installing;
    EXPECT_FALSE(DownloadStalled(v, samples)) << "installing";
    // Both rows match their samples exactly. What tells them apart is the total: 0 of 0 bytes is
    // no stall, 0 of 40000 is one.
    EXPECT_FALSE(DownloadStalled(Downloading(0.0f, 0, 0), StallSamples{0.0f, 0})) << "nothing known yet";
    EXPECT_TRUE(DownloadStalled(Downloading(0.0f, 40000, 0), StallSamples{0.0f, 0})) << "size known, no byte";
}

TEST(StallWatch, SamplesAreTheLow32BitsOfTheCount) {
    // 2^32 + 7 is 4294967303, and its low 32 bits are 7.
    const int64_t big = (int64_t{1} << 32) + 7;
    EXPECT_FALSE(DownloadStalled(Downloading(1.0f, big * 2, big), StallSamples{1.0f, 7}))
        << "the widened sample 7 differs from the 64-bit count";
}

TEST(StallWatch, FailureBoxClosesWhenAnUpdateShowsProgress) {
    const StallSamples samples{10.0f, 1000};
    EXPECT_TRUE(FailureBoxClosesItself(Downloading(10.5f, 9000, 1000), samples));
    EXPECT_TRUE(FailureBoxClosesItself(Downloading(10.0f, 9000, 1001), samples));
    // Neither the percentage nor the count moved here; the box closes because 1000 of 1000 bytes
    // have arrived.
    EXPECT_TRUE(FailureBoxClosesItself(Downloading(10.0f, 1000, 1000), samples));
    EXPECT_FALSE(FailureBoxClosesItself(Downloading(10.0f, 9000, 1000), samples));
}

}  // namespace
