// The installer's waits that the user can cut short: the retry pauses of the workflow and the
// window's pause before it looks for the running product again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The clock a pause reads and the sleep it takes between its looks at the cancel flag.
struct pause_clock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
// The steady clock and the thread's own sleep.
const pause_clock& system_pause_clock();

// Waits ms by the clock, or less when cancelled() turns true meanwhile: false then. The time
// is measured, never counted in sleeps: on Windows a sleep lasts one to two timer ticks (15.6 ms
// by default), so 250 sleeps of 20 ms take 3.9 to 7.8 s.
bool pause_unless_cancelled(uint32_t ms, const std::function<bool()>& cancelled,
                            const pause_clock& clock = system_pause_clock());
