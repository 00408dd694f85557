/*
 * Compares the current status with the previous tick's samples: standing still is a stall,
 * progress closes the box.
 */
#include "stall_watch.h"

bool DownloadStalled(const StatusView& s, const StallSamples& samples) {
    const int64_t sample = samples.downloaded;
    // With no percentage and no known total, standing still is not yet a stall.
    return s.percent == samples.lastPercent && s.totalBytes != sample && s.downloadedBytes == sample &&
           s.state == Downloading && !s.errorFlag && (samples.lastPercent > 0.0f || s.totalBytes > 0) &&
           !s.cancelRequested;
}

bool FailureBoxClosesItself(const StatusView& s, const StallSamples& samples) {
    const int64_t sample = samples.downloaded;
    return s.percent > samples.lastPercent || s.totalBytes == sample || s.downloadedBytes > sample;
}
