/*
 * Two timer functions pass one CarouselState back and forth: tick 100 holds the slide and raises
 * the fading-out flag, tick 101 fades out, changes slide and raises the fading-in flag, and tick
 * 100 then fades in and restarts the hold. The download hint and the bar width keep no state.
 */
#include "carousel_timing.h"

namespace {
constexpr unsigned kHoldTicks = 50;
constexpr float kFadeStep = 0.1f;
constexpr int64_t kSlowDownloadBytes = 1048576;
constexpr int kMinimumFill = 6;
}  // namespace

bool CarouselTick100(CarouselState& state) {
    ++state.dotTicks;
    if (state.fadingIn) {
        if (state.alpha >= 1.0f) {
            state.fadingIn = false;
            state.holdTicks = kHoldTicks;
            state.alpha = 1.0f;
        } else {
            state.alpha += kFadeStep;
        }
        return true;
    }
    if (!state.fadingOut) {
        // From 50, fifty ticks count down and the next one starts the fade-out.
        if (state.holdTicks == 0) {
            state.fadingOut = true;
        }
        // Unsigned like the counter it models: the tick that starts the fade-out wraps it, and
        // the fade-in sets it again before it is read.
        --state.holdTicks;
    }
    return false;
}

bool CarouselTick101(CarouselState& state, int slideCount) {
    if (state.fadingOut) {
        if (state.alpha <= 0.0f) {
            state.previous = state.current;
            state.alpha = 0.0f;
            // With three slides, 2 is followed by 0.
            state.current = state.current + 1 >= slideCount ? 0 : state.current + 1;
            state.fadingOut = false;
            state.fadingIn = true;
        } else {
            state.alpha -= kFadeStep;
        }
    }
    return true;
}

bool SlowDownloadHint(int64_t downloaded, int64_t lastDownloaded, bool downloading) {
    const int64_t delta = downloaded - lastDownloaded;
    return delta < kSlowDownloadBytes && downloaded > 0 && downloading && downloaded != lastDownloaded;
}

int ProgressFillWidth(int position, int barWidth) {
    // Multiplied in 64 bits before dividing; position 1 of a 400-pixel bar gives 4, drawn as 6.
    const int64_t filled = static_cast<int64_t>(position) * barWidth / 100;
    if (filled == 0) {
        return 0;
    }
    return filled < kMinimumFill ? kMinimumFill : static_cast<int>(filled);
}
