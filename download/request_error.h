// How a request failed: the transport's error numbering and libcurl's results mapped onto it.
#pragma once

#include <cstdint>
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

}  // namespace util
