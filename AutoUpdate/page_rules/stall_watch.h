// When the download counts as stalled, and when the server-failure box closes by itself.
#pragma once

#include <cstdint>

#include "install_status.h"

// The stall watch's samples of the previous 18000 ms tick.
struct StallSamples {
    float lastPercent = 0.0f;
    int32_t downloaded = 0;  // low 32 bits of downloadedBytes
};
struct StatusView {
    int32_t state = Idle;
    bool errorFlag = false;
    bool cancelRequested = false;
    float percent = 0.0f;
    int64_t totalBytes = 0;
    int64_t downloadedBytes = 0;
};
// True when the download gained nothing over a whole period without being complete.
bool DownloadStalled(const StatusView& status, const StallSamples& samples);
// While the server-failure box is on screen: an update that shows progress closes it.
bool FailureBoxClosesItself(const StatusView& status, const StallSamples& samples);
