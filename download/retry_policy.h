// When a failed request is asked again, and how soon. One table says which failures are
// transient (worth another request within the call's budget) and which are final; one pacer
// spaces the requests of a loop that keeps meeting transient failures. The probe, every worker
// and the single stream use both, so an outage ends with the same code whichever request
// meets it, and a failing server sees a few requests per second from an installer instead of
// hundreds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "error.h"
#include "request.h"

namespace util {

enum class failure_kind {
    none,       // an answer that is not a failure (2xx, 3xx)
    transient,  // worth another request, after a pause, while the budget lasts
    final       // asking again gets the same answer: the loop ends with it
};

struct failure_verdict {
    failure_kind kind = failure_kind::none;
    engine_error error = engine_error::failed;  // the call's code when it ends on this failure
};

// The transport table: refused and dropped connections, empty replies, resolution failures,
// time-outs, send and receive errors and a TLS handshake cut short are transient; a refused
// certificate, an unsupported protocol, a malformed address, a redirect loop and everything not
// named are final.
failure_verdict transport_verdict(request_error code);

// The status table for an answer that arrived: 2xx and 3xx none; 404 final (not_found); 408,
// 429 and 5xx transient (service_unavailable for 503, http_error otherwise); any other status
// of 400 or above final (http_error).
failure_verdict status_verdict(long status);

// A response as a whole: its transport error if it has one, else its status.
failure_verdict response_verdict(const http_response& response);

// Milliseconds a Retry-After value asks for: delta-seconds, or an HTTP-date compared with now
// (0 for a date in the past); -1 for a value of neither form.
int64_t retry_after_ms(const std::string& value, std::time_t now);

// Exponential back-off with jitter. The n-th pause in a row (n from 0) is drawn uniformly from
// [ceiling/2, ceiling] with ceiling = min(initial * 2^n, cap); a request that brought bytes
// starts the series again.
struct backoff_constants {
    int64_t initial_ms = 100;
    int64_t cap_ms = 1000;
};

class retry_pacer {
public:
    explicit retry_pacer(uint64_t seed, backoff_constants constants = {});

    // The pause before the next request after a failure; never shorter than at_least_ms (a
    // server's Retry-After).
    int64_t next_pause_ms(int64_t at_least_ms = 0);
    // A request brought bytes: the next failure pauses briefly again.
    void reset();
    int failures_in_a_row() const { return failures_; }

private:
    uint64_t next_random();

    backoff_constants constants_;
    uint64_t state_;
    int failures_ = 0;
};

// A seed that differs from thread to thread and from run to run.
uint64_t pacer_seed(uint64_t salt);

// The pause of the segmented workers: sleeps until a time has passed or, at once, until the
// stop flag the wait loop sets is no longer 0 (the wait loop calls wake() after every change)
// or the wait loop has ended (finish()).
class stop_signal {
public:
    explicit stop_signal(const std::atomic<int32_t>& stop_flag) : stop_flag_(stop_flag) {}
    // False when the pause ended early.
    bool pause(int64_t ms);
    void wake();
    // Ends every pause, now and later, without stopping a transfer.
    void finish();

private:
    const std::atomic<int32_t>& stop_flag_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
};

// The pause of the probe and the single stream, where a stop is known only by asking the
// caller: sleeps ms in slices of at most slice_ms, asking still_wanted() after each one. False
// when it said no.
bool pause_asking(int64_t ms, int64_t slice_ms, const std::function<bool()>& still_wanted);

}  // namespace util
