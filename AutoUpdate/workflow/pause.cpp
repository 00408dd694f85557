/*
 * Waits in short sleeps against a deadline, asking for cancellation before each one.
 */
#include "pause.h"

#include <algorithm>
#include <thread>

const pause_clock& system_pause_clock() {
    static const pause_clock clock{[] { return std::chrono::steady_clock::now(); },
                                   [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }};
    return clock;
}

bool pause_unless_cancelled(uint32_t ms, const std::function<bool()>& cancelled, const pause_clock& clock) {
    // How often the cancel flag is looked at: an exit is seen within about this long.
    constexpr int64_t kSliceMs = 20;
    const auto until = clock.now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Asked before the deadline is checked, so a cancel wins even when ms is 0 or the time is
        // already up.
        if (cancelled()) {
            return false;
        }
        const auto now = clock.now();
        if (now >= until) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        // Less than 1 ms left truncates to 0; the lower bound of 1 avoids spinning on empty
        // sleeps. With exact sleeps, 50 ms goes as 20, 20 and 10.
        clock.sleep(std::chrono::milliseconds(std::clamp<int64_t>(left, 1, kSliceMs)));
    }
}
