// The progress page's moving parts as arithmetic: the cross-fading carousel of three slides
// driven by two 100 ms timers, the slow-download check of the 10 s timer, and the filled width
// of the progress bar. The page feeds them timer ticks and figures and paints what they say.
#pragma once

#include <cstdint>

struct CarouselState {
    int current = 0;
    int previous = 1;
    float alpha = 1.0f;  // opacity of the current slide; 1 - alpha for the previous one
    bool fadingOut = false;
    bool fadingIn = false;
    unsigned holdTicks = 50;
    int dotTicks = 0;
};

constexpr int kSlideCount = 3;

// Timer 100: hold, then start the fade-out; runs the fade-in. True when the picture area must
// be repainted.
bool CarouselTick100(CarouselState& state);
// Timer 101: runs the fade-out and switches to the next slide at its end. Always repaints.
bool CarouselTick101(CarouselState& state, int slideCount = kSlideCount);

// Timer 102: whether the slow-download hint must be shown, given the bytes downloaded now and at
// the previous check. Some bytes but less than 1 MiB in the period; never for a full stall.
bool SlowDownloadHint(int64_t downloaded, int64_t lastDownloaded, bool downloading);

// Filled width of the bar for a position of 0..100: position x width / 100, raised to 6 pixels
// when it is not zero.
int ProgressFillWidth(int position, int barWidth);
