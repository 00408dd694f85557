#include "retry_policy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "civil_time.h"

namespace util {

namespace {

struct transport_rule {
    request_error code;
    failure_kind kind;
};

// What a transport failure means, whichever request met it. A row that is not here is final.
constexpr transport_rule transport_rules[] = {
    // The server or the network is away for now: a refused connection (nothing listening, a
    // server restarting, a proxy that does not answer), a connection closed before or during an
    // answer, a name that does not resolve yet, a time-out.
    {request_error::connection_failure, failure_kind::transient},
    {request_error::empty_response, failure_kind::transient},
    {request_error::host_resolution_failure, failure_kind::transient},
    {request_error::proxy_resolution_failure, failure_kind::transient},
    {request_error::internal_error, failure_kind::transient},  // among them a body cut short
    {request_error::network_receive_error, failure_kind::transient},
    {request_error::network_send_failure, failure_kind::transient},
    {request_error::operation_timedout, failure_kind::transient},
    // A TLS handshake that the network cut short. One the peer's certificate or protocol version
    // made fail comes as tls_refused instead (the request layer tells the two apart with
    // tls_refusal_of, tls_refusal.h).
    {request_error::ssl_connect_error, failure_kind::transient},
    // Final: asking again gets the same answer.
    {request_error::tls_refused, failure_kind::final},
    {request_error::ssl_remote_certificate_error, failure_kind::final},
    {request_error::ssl_cacert_error, failure_kind::final},
    {request_error::ssl_local_certificate_error, failure_kind::final},
    {request_error::generic_ssl_error, failure_kind::final},
    {request_error::unsupported_protocol, failure_kind::final},
    {request_error::invalid_url_format, failure_kind::final},
    {request_error::too_many_redirects, failure_kind::final},
    {request_error::proxy_authentication_required, failure_kind::final},
};

// "Sun, 06 Nov 1994 08:49:37 GMT" (the form HTTP/1.1 servers send) -> seconds since 1970.
bool parse_http_date(const std::string& text, int64_t& out) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char weekday[4] = {};
    char month[4] = {};
    char zone[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (std::sscanf(text.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s", weekday, &day, month, &year, &hour, &minute,
                    &second, zone) != 8 ||
        std::strcmp(zone, "GMT") != 0) {
        return false;
    }
    int m = 0;
    while (m < 12 && std::strcmp(months[m], month) != 0) {
        ++m;
    }
    if (m == 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970 || year > 9999) {
        return false;
    }
    out = base::days_from_civil(year, m + 1, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace

failure_verdict transport_verdict(request_error code) {
    if (code == request_error::ok) {
        return {failure_kind::none, engine_error::failed};
    }
    for (const auto& rule : transport_rules) {
        if (rule.code == code) {
            return {rule.kind,
                    rule.kind == failure_kind::transient ? engine_error::network_transient : engine_error::failed};
        }
    }
    return {failure_kind::final, engine_error::failed};
}

failure_verdict status_verdict(long status) {
    if (status < 400) {
        return {failure_kind::none, engine_error::failed};
    }
    if (status == 404) {
        return {failure_kind::final, engine_error::not_found};
    }
    if (status == 503) {
        return {failure_kind::transient, engine_error::service_unavailable};
    }
    // A server error, a server asking for a slower pace, or a request it gave up waiting for.
    if (status >= 500 || status == 429 || status == 408) {
        return {failure_kind::transient, engine_error::http_error};
    }
    return {failure_kind::final, engine_error::http_error};
}

failure_verdict response_verdict(const http_response& response) {
    if (response.error.code != request_error::ok) {
        return transport_verdict(response.error.code);
    }
    return status_verdict(response.status_code);
}

int64_t retry_after_ms(const std::string& value, std::time_t now) {
    size_t begin = value.find_first_not_of(" \t");
    const size_t end = value.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return -1;
    }
    const std::string text = value.substr(begin, end - begin + 1);
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        int64_t seconds = 0;
        for (const char c : text) {
            seconds = std::min<int64_t>(seconds * 10 + (c - '0'), 999999999);  // beyond any budget
        }
        return seconds * 1000;
    }
    int64_t when = 0;
    if (!parse_http_date(text, when)) {
        return -1;
    }
    // As far as a number of seconds can ask: beyond any budget.
    return std::clamp<int64_t>((when - static_cast<int64_t>(now)) * 1000, 0, 999999999LL * 1000);
}

retry_pacer::retry_pacer(uint64_t seed, backoff_constants constants)
    : constants_(constants), state_(seed ^ 0x9E3779B97F4A7C15ull) {}

uint64_t retry_pacer::next_random() {
    // splitmix64: small, good enough to spread pauses, and the same on every platform.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int64_t retry_pacer::next_pause_ms(int64_t at_least_ms) {
    int64_t ceiling = constants_.initial_ms;
    for (int i = 0; i < failures_ && ceiling < constants_.cap_ms; ++i) {
        ceiling *= 2;
    }
    ceiling = std::min(ceiling, constants_.cap_ms);
    ++failures_;
    const int64_t floor = ceiling / 2;
    const int64_t pause = floor + static_cast<int64_t>(next_random() % static_cast<uint64_t>(ceiling - floor + 1));
    return std::max(pause, at_least_ms);
}

void retry_pacer::reset() {
    failures_ = 0;
}

uint64_t pacer_seed(uint64_t salt) {
    const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto wall = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const auto thread = static_cast<uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
    return ticks ^ (wall << 1) ^ (thread * 0xD6E8FEB86659FD93ull) ^ (salt * 0xA0761D6478BD642Full);
}

bool stop_signal::pause(int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(ms, 0)),
                              [this] { return finished_ || stop_flag_.load() != 0; });
}

void stop_signal::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void stop_signal::wake() {
    // Taking the lock orders the flag's change before a pause's test of it: no wake is lost.
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

bool pause_asking(int64_t ms, int64_t slice_ms, const std::function<bool()>& still_wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
    slice_ms = std::max<int64_t>(slice_ms, 1);
    for (;;) {
        if (still_wanted && !still_wanted()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(slice_ms)));
    }
}

}  // namespace util
