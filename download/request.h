// The request layer of the downloader: one HTTP(S) client session over a libcurl easy handle,
// reused across requests so that a worker keeps its connection alive from segment to segment.
// Only as wide as the downloader needs: URL, redirects, verified TLS, connect time-out, headers,
// one byte range, progress and write hooks, a body collected in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "content_range.h"
#include "request_error.h"
#include "request_heap.h"
#include "request_proxy.h"
#include "request_setup.h"

namespace util {

// Header names compare without regard to case.
struct header_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};
using header_map = std::map<std::string, std::string, header_name_less>;

// The libcurl header list form of one entry: "Name: value", or "Name;" for an empty value.
std::string header_line(const std::string& name, const std::string& value);

struct http_response {
    long status_code = 0;
    std::string text;             // body of a 200 or 206 answer (get only)
    int64_t received = 0;         // body bytes received
    int64_t content_length = -1;  // announced body size of the final answer, -1 when none
    // A ranged get whose answer is not exactly the requested bytes: a 200 (the whole body), a
    // 206 without Content-Range or whose Content-Range names another start, end or total, or a
    // body running past the range. The transfer is stopped at once and nothing of the body is
    // kept.
    bool range_mismatch = false;
    std::string retry_after;  // the final answer's Retry-After value, as received
    request_failure error;
};

class request_session {
public:
    // (total expected, received so far) -> false to abort the transfer.
    using progress_hook = std::function<bool(int64_t total, int64_t now)>;
    // One received piece -> false to abort the transfer.
    using write_hook = std::function<bool(const char* data, size_t length)>;

    request_session();
    ~request_session();
    request_session(const request_session&) = delete;
    request_session& operator=(const request_session&) = delete;
    request_session(request_session&&) noexcept;
    request_session& operator=(request_session&&) noexcept;

    // False when libcurl could not create a handle; every request then fails.
    bool valid() const;

    void set_url(const std::string& url);
    void set_connect_timeout_ms(long ms);
    // Adds a header or replaces the one of the same name (names compared without case).
    void set_header(const std::string& name, const std::string& value);
    void set_headers(const header_map& headers);
    // Inclusive byte range for the following requests; clear_range goes back to whole bodies.
    // total (when not -1) is the size the answer's Content-Range must name.
    void set_range(int64_t start, int64_t end, int64_t total = -1);
    void clear_range();
    // Aborts a transfer that stays below bytes_per_second for seconds (libcurl's low-speed
    // limit); seconds of 0 switches the limit off.
    void set_low_speed_limit(long bytes_per_second, long seconds);
    // A CA bundle trusted on top of the system's certificates (tests bring their own CA).
    void set_ca_file(const std::string& path);
    void set_progress(progress_hook hook);

    // GET with the body collected in memory (only for 200 and 206 answers).
    http_response get();
    // The same into a response kept by the caller: everything in it is replaced, but its body
    // keeps its storage, so a caller that fetches piece after piece allocates the body once.
    void get(http_response& into);
    // GET with every body piece passed to write instead of being collected.
    http_response download(const write_hook& write);

private:
    struct state;
    std::unique_ptr<state> s_;
};

}  // namespace util
