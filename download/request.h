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

namespace util {

// Transport failures, numbered as the request library the downloader's response rules were
// written against numbers them; the rules tell 1-4, 6-8, 10 and 16 apart.
enum class request_error : int32_t {
    ok = 0,
    connection_failure = 1,
    empty_response = 2,
    host_resolution_failure = 3,
    internal_error = 4,
    invalid_url_format = 5,
    network_receive_error = 6,
    network_send_failure = 7,
    operation_timedout = 8,
    proxy_resolution_failure = 9,
    ssl_connect_error = 10,
    ssl_local_certificate_error = 11,
    ssl_remote_certificate_error = 12,
    ssl_cacert_error = 13,
    generic_ssl_error = 14,
    unsupported_protocol = 15,
    request_cancelled = 16,
    too_many_redirects = 17,
    // Ours: the proxy answered 407 and no credentials of the user could answer it. Not
    // transient: asking again gets the same answer.
    proxy_authentication_required = 18,
    // Ours: the server's certificate or its protocol version was refused (tls_refusal.h). Not
    // transient: the same server answers the same again.
    tls_refused = 19,
    unknown_error = 1000
};

// libcurl result -> request_error. Results without a closer match (a body cut short among
// them) count as internal errors.
request_error request_error_from_curl(int curl_code);

struct request_failure {
    request_error code = request_error::ok;
    std::string message;
};

// After a transfer on a handle with the platform's trust: tls_refused with the message
// "TLS refused: REASON" when the libcurl result curl_code is a certificate or protocol refusal,
// else ok.
request_failure tls_refusal_failure(void* curl_handle, int curl_code);

// Header names compare without regard to case.
struct header_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};
using header_map = std::map<std::string, std::string, header_name_less>;

// A Content-Range value "bytes FIRST-LAST/TOTAL" (leading blanks and the line end allowed);
// total is -1 for "*". False for any other form, for first > last, and for last >= total.
struct content_range {
    int64_t first = -1;
    int64_t last = -1;
    int64_t total = -1;
};
bool parse_content_range(const std::string& value, content_range& out);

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

// Makes libcurl's process-wide set-up happen once, before any thread creates a handle. libcurl
// then allocates through the request layer, which keeps the handles' receive buffers for reuse
// instead of returning them to the heap after every transfer.
void request_global_init();

// The schemes a request for url may use: an https address is fetched over https only and
// never redirected elsewhere; a plain http address (tests on loopback) may go to http or
// https.
void restrict_protocols(void* curl_handle, const std::string& url);

// The heap the request layer's allocations finally come from: the C library's unless a
// benchmark counts them. Only a call before the first request_global_init has an effect.
struct heap_functions {
    void* (*allocate)(size_t size);
    void (*release)(void* block);
    void* (*reallocate)(void* block, size_t size);
    void* (*allocate_zeroed)(size_t count, size_t size);
};
void set_request_heap(const heap_functions& heap);

// The platform's trust for a handle: natively the system CA path, on Windows the system
// certificate store loaded into the TLS library; ca_file (if not empty) on top. Verification
// of certificate and host name stays on. Redirects are restricted to https (requests of the
// engine then widen that by their own address, restrict_protocols).
void apply_tls_trust(void* curl_handle, const std::string& ca_file);

// The platform's proxy for url on a handle (proxy.h): the proxy or a direct connection, the
// bypass entries for redirects, and on Windows the user's own credentials for a proxy that
// asks for Negotiate or NTLM when libcurl has SSPI. Natively libcurl's environment rules stay.
void apply_proxy(void* curl_handle, const std::string& url);

// True after a transfer that a proxy refused with 407, in a CONNECT answer or in the answer
// itself.
bool proxy_asks_authentication(void* curl_handle);

}  // namespace util
