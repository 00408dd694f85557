// The retry policy on its own: which failures are transient, how far apart the requests of a
// failing loop are, Retry-After, and that a pause ends at once on a stop.
#include "retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using util::engine_error;
using util::failure_kind;
using util::request_error;

// A transient verdict allows another attempt, a final one ends the matter. Every transient
// transport failure carries the same engine error, so callers need not tell a refused connection
// from a timeout.
TEST(RetryPolicy, TransportTable) {
    const struct {
        request_error code;
        failure_kind kind;
        engine_error error;
    } cases[] = {
        {request_error::ok, failure_kind::none, engine_error::failed},
        // What an outage looks like, wherever it is met: the same code, and worth a paced retry.
        {request_error::connection_failure, failure_kind::transient, engine_error::network_transient},
        {request_error::empty_response, failure_kind::transient, engine_error::network_transient},
        {request_error::host_resolution_failure, failure_kind::transient, engine_error::network_transient},
        {request_error::proxy_resolution_failure, failure_kind::transient, engine_error::network_transient},
        {request_error::internal_error, failure_kind::transient, engine_error::network_transient},
        {request_error::network_receive_error, failure_kind::transient, engine_error::network_transient},
        {request_error::network_send_failure, failure_kind::transient, engine_error::network_transient},
        {request_error::operation_timedout, failure_kind::transient, engine_error::network_transient},
        {request_error::ssl_connect_error, failure_kind::transient, engine_error::network_transient},
        // The peer's or our own final word.
        {request_error::ssl_remote_certificate_error, failure_kind::final, engine_error::failed},
        {request_error::ssl_cacert_error, failure_kind::final, engine_error::failed},
        {request_error::ssl_local_certificate_error, failure_kind::final, engine_error::failed},
        {request_error::generic_ssl_error, failure_kind::final, engine_error::failed},
        {request_error::unsupported_protocol, failure_kind::final, engine_error::failed},
        {request_error::invalid_url_format, failure_kind::final, engine_error::failed},
        {request_error::too_many_redirects, failure_kind::final, engine_error::failed},
        {request_error::proxy_authentication_required, failure_kind::final, engine_error::failed},
        {request_error::request_cancelled, failure_kind::final, engine_error::failed},
        {request_error::unknown_error, failure_kind::final, engine_error::failed},
    };
    for (const auto& c : cases) {
        const util::failure_verdict v = util::transport_verdict(c.code);
        EXPECT_EQ(v.kind, c.kind) << static_cast<int>(c.code);
        // With no failure there is no error to report, so the error column of the ok row is a
        // filler and is not compared.
        if (c.kind != failure_kind::none) {
            EXPECT_EQ(v.error, c.error) << static_cast<int>(c.code);
        }
    }
}

// Of the 4xx codes listed, only 408 and 429 are worth another try, while the listed 5xx codes all
// are. Among the transient rows 503 alone has its own engine error. A redirect status such as 302
// does not count as a failure.
TEST(RetryPolicy, StatusTable) {
    const struct {
        long status;
        failure_kind kind;
        engine_error error;
    } cases[] = {
        {200, failure_kind::none, engine_error::failed},
        {206, failure_kind::none, engine_error::failed},
        {302, failure_kind::none, engine_error::failed},
        {404, failure_kind::final, engine_error::not_found},
        {403, failure_kind::final, engine_error::http_error},
        {416, failure_kind::final, engine_error::http_error},
        {408, failure_kind::transient, engine_error::http_error},
        {429, failure_kind::transient, engine_error::http_error},
        {500, failure_kind::transient, engine_error::http_error},
        {502, failure_kind::transient, engine_error::http_error},
        {503, failure_kind::transient, engine_error::service_unavailable},
        {504, failure_kind::transient, engine_error::http_error},
    };
    for (const auto& c : cases) {
        const util::failure_verdict v = util::status_verdict(c.status);
        EXPECT_EQ(v.kind, c.kind) << c.status;
        if (c.kind != failure_kind::none) {
            EXPECT_EQ(v.error, c.error) << c.status;
        }
    }
    // A transport failure decides before the status it may carry.
    util::http_response r;
    // By the table 206 is no failure, so a transient verdict can only come from the transport
    // error. Once that is cleared, the 404 decides.
    r.status_code = 206;
    r.error.code = request_error::network_receive_error;
    EXPECT_EQ(util::response_verdict(r).kind, failure_kind::transient);
    r.error.code = request_error::ok;
    r.status_code = 404;
    EXPECT_EQ(util::response_verdict(r).error, engine_error::not_found);
}

TEST(RetryPolicy, RetryAfter) {
    // The current time is passed in, which makes the date rows exact: 08:49:47 is ten seconds
    // later and gives 10000 ms.
    const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    const struct {
        const char* value;
        // Here -1 means that the value could not be used, while 0 is a valid answer meaning no
        // wait. Past dates become 0, not a negative pause, and oversized waits are cut to
        // 999999999 seconds before the conversion to milliseconds.
        int64_t ms;
    } cases[] = {
        {"5", 5000},
        {" 2\r\n", 2000},
        {"0", 0},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 10000},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"Sat, 05 Nov 1994 08:49:37 GMT", 0},                   // in the past
        {"Thu, 01 Jan 2099 00:00:00 GMT", 999999999LL * 1000},  // beyond what delta-seconds can ask
        {"99999999999999999999", 999999999LL * 1000},
        {"", -1},
        {"-3", -1},
        {"soon", -1},
        {"Sun, 06 Nov 1994 08:49:47 CET", -1},
        {"Sun, 06 Nov 3988 08:49:37 GMT", 999999999LL * 1000},  // as far as delta-seconds can ask
        {"Sun, 06 Nov 99999999999 08:49:37 GMT", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::retry_after_ms(c.value, now), c.ms) << "[" << c.value << "]";
    }
}

// The bound behind "a few requests per worker per call": whatever the random draws, the pauses
// of one loop that keeps failing add up so that at most 9 requests start in a budget of 3000 ms
// (10 would need 3250 ms of pauses at least), and never more than 3 in the first 350 ms.
TEST(RetryPolicy, PausesGrowWithJitterAndBoundTheRequestsOfABudget) {
    // The ceiling doubles from 100 ms until the cap of 1000 stops it, where 1600 would have
    // followed. Each pause must fall between half its ceiling and the whole of it.
    const int64_t ceilings[] = {100, 200, 400, 800, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    int most_in_budget = 0;
    int64_t shortest_first = 1000;
    int64_t longest_first = 0;
    bool differ = false;
    // Seeds make the draws repeatable, and 2000 of them are enough for the first pause to hit both
    // ends of its range, 50 and 100, as checked after the loop.
    for (uint64_t seed = 0; seed < 2000; ++seed) {
        util::retry_pacer pacer(seed);
        int64_t at = 0;
        // The first request starts at time 0 without a pause, so the count begins at one.
        int requests = 1;
        for (const int64_t ceiling : ceilings) {
            const int64_t pause = pacer.next_pause_ms();
            ASSERT_GE(pause, ceiling / 2) << seed;
            ASSERT_LE(pause, ceiling) << seed;
            if (ceiling == 100) {
                shortest_first = std::min(shortest_first, pause);
                longest_first = std::max(longest_first, pause);
            }
            at += pause;
            // A request counts if it starts inside the 3000 ms. With the shortest pauses, eight of
            // them add up to 50 + 100 + 200 + 400 + 4 * 500 = 2750, which allows nine requests.
            requests += at < 3000;
        }
        most_in_budget = std::max(most_in_budget, requests);
        util::retry_pacer other(seed + 1);
        // Compares the first pauses of two neighbouring seeds. One differing pair is enough, since
        // equal draws by chance are expected in so small a range.
        differ = differ || other.next_pause_ms() != util::retry_pacer(seed).next_pause_ms();
    }
    EXPECT_LE(most_in_budget, 9);
    // Even the longest pauses, 100 + 200 + 400 + 800 + 1000 = 2500, leave room for six requests,
    // so a lower count would mean that the pacer waits too long.
    EXPECT_GE(most_in_budget, 6);
    EXPECT_EQ(shortest_first, 50) << "the first pause is short: a lone failure costs little";
    EXPECT_EQ(longest_first, 100);
    EXPECT_TRUE(differ) << "clients with other seeds pause differently";
}

TEST(RetryPolicy, ResetAndRetryAfterFloor) {
    util::retry_pacer pacer(7);
    // Six pauses bring the series to its cap, so the seventh is at least half of 1000.
    for (int i = 0; i < 6; ++i) {
        pacer.next_pause_ms();
    }
    EXPECT_GE(pacer.next_pause_ms(), 500);
    pacer.reset();
    EXPECT_LE(pacer.next_pause_ms(), 100) << "an answer that arrived starts the series again";
    EXPECT_EQ(pacer.next_pause_ms(1500), 1500) << "a server's Retry-After is never cut short";
    // This is the third pause since the reset, with a ceiling of 400 and so at least 200. The
    // pause stretched to 1500 therefore still counted as a step of the series.
    const int64_t own = pacer.next_pause_ms(1);
    EXPECT_GE(own, 200) << "nor does it shorten the back-off";

    util::backoff_constants slow;
    slow.initial_ms = 1000;
    slow.cap_ms = 1600;
    // The first pause lies between 500 and 1000. The second would have a ceiling of 2000, but the
    // cap holds it to 1600.
    util::retry_pacer custom(3, slow);
    EXPECT_GE(custom.next_pause_ms(), 500);
    EXPECT_LE(custom.next_pause_ms(), 1600);
}

TEST(RetryPolicy, PauseEndsAtOnceOnAStop) {
    std::atomic<int32_t> flag{0};
    util::stop_signal signal(flag);
    EXPECT_TRUE(signal.pause(1)) << "a pause without a stop runs its time";
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The flag is set before the wake-up. In the other order the sleeper could wake, still
        // read 0 and go back to waiting.
        flag.exchange(2);
        signal.wake();
    });
    // False reports that the pause was ended by a stop. The result must be the same if the stopper
    // thread gets there before the pause has begun.
    EXPECT_FALSE(signal.pause(60000));
    stopper.join();
    // The stop comes after about 50 ms; the generous limit tolerates a slow machine and is still
    // well below the full 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // This flag stays 0 throughout, so finish() alone has to end the pause.
    std::atomic<int32_t> running{0};
    util::stop_signal finished(running);
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished.finish();
    });
    EXPECT_FALSE(finished.pause(60000));
    finisher.join();
    EXPECT_FALSE(finished.pause(60000)) << "after finish no pause waits";

    int asked = 0;
    // The callback is asked repeatedly during the wait and refuses on its third call, which ends
    // the pause long before its 60 seconds. When it keeps agreeing, as in the last check, the
    // pause runs out and returns true.
    EXPECT_FALSE(util::pause_asking(60000, 5, [&] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(util::pause_asking(20, 5, [] { return true; }));
}

}  // namespace
