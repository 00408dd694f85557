// The user's waits last what they say by the clock, however long one sleep really takes, and
// end within one look at the cancel flag.
#include "pause.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// A clock that moves only when slept on; each sleep lasts as the system makes it last.
struct fake_clock {
    explicit fake_clock(std::function<milliseconds(milliseconds)> how_long) : lasts(std::move(how_long)) {}
    pause_clock clock() {
        return {[this] { return now; },
                [this](milliseconds ms) {
                    now += lasts(ms);
                    ++sleeps;
                }};
    }
    std::function<milliseconds(milliseconds)> lasts;
    steady_clock::time_point now{};
    int sleeps = 0;
};

// A Windows Sleep at the default timer: whole ticks of 15.625 ms, at least one more than asked.
milliseconds whole_ticks(milliseconds asked, double tick) {
    const double ticks = static_cast<double>(asked.count()) / tick;
    const int whole = static_cast<int>(ticks) + 1;
    return duration_cast<milliseconds>(duration<double, std::milli>(whole * tick));
}

TEST(Pause, LastsItsTimeByTheClockWhateverASleepLasts) {
    const struct {
        const char* name;
        std::function<milliseconds(milliseconds)> lasts;
    } sleeps[] = {
        {"exact", [](milliseconds ms) { return ms; }},
        {"two ticks of 15.6 ms", [](milliseconds ms) { return whole_ticks(ms, 15.625); }},
        {"one tick of 1 ms", [](milliseconds ms) { return whole_ticks(ms, 1.0); }},
        {"a loaded machine: 3x", [](milliseconds ms) { return ms * 3; }},
    };
    for (const auto& s : sleeps) {
        fake_clock fake(s.lasts);
        const auto start = fake.now;
        EXPECT_TRUE(pause_unless_cancelled(
            5000, [] { return false; }, fake.clock()))
            << s.name;
        const auto took = duration_cast<milliseconds>(fake.now - start).count();
        EXPECT_GE(took, 5000) << s.name;
        // At most one sleep (asked for at most 20 ms) beyond the end.
        EXPECT_LE(took, 5000 + duration_cast<milliseconds>(s.lasts(milliseconds(20))).count()) << s.name;
    }
}

TEST(Pause, EndsAtTheNextLookAfterTheCancel) {
    fake_clock fake([](milliseconds ms) { return whole_ticks(ms, 15.625); });
    const auto start = fake.now;
    const auto cancelled = [&] { return fake.now - start >= milliseconds(300); };
    EXPECT_FALSE(pause_unless_cancelled(5000, cancelled, fake.clock()));
    EXPECT_LE(duration_cast<milliseconds>(fake.now - start).count(), 300 + 32);
    EXPECT_FALSE(pause_unless_cancelled(
        5000, [] { return true; }, fake.clock()));
}

}  // namespace
