// libcurl's result codes in the request layer's own numbering.
#include "request_error.h"

#include <curl/curl.h>

#include "tls_refusal.h"

namespace util {

// Sorts the outcome of a transfer into request_error values, which the retry rules then read as
// transient or final. The switch works from the libcurl code alone, while tls_refusal_failure also
// passes the handle on and reports nothing but certificate or protocol refusals. Neither calls the
// other, so combining the two answers is up to the caller.
request_error request_error_from_curl(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK:
        return request_error::ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return request_error::unsupported_protocol;
    case CURLE_URL_MALFORMAT:
        return request_error::invalid_url_format;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return request_error::proxy_resolution_failure;
    case CURLE_COULDNT_RESOLVE_HOST:
        return request_error::host_resolution_failure;
    case CURLE_COULDNT_CONNECT:
        return request_error::connection_failure;
    case CURLE_OPERATION_TIMEDOUT:
        return request_error::operation_timedout;
    case CURLE_SSL_CONNECT_ERROR:
        return request_error::ssl_connect_error;
    case CURLE_PEER_FAILED_VERIFICATION:
        return request_error::ssl_remote_certificate_error;
    // A progress callback returning non-zero gives the first code, a write callback accepting
    // fewer bytes than offered the second. transport_rules has no row for request_cancelled, so
    // neither is retried.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return request_error::request_cancelled;
    case CURLE_GOT_NOTHING:
        return request_error::empty_response;
    case CURLE_SEND_ERROR:
        return request_error::network_send_failure;
    case CURLE_RECV_ERROR:
        return request_error::network_receive_error;
    case CURLE_SSL_CERTPROBLEM:
        return request_error::ssl_local_certificate_error;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return request_error::generic_ssl_error;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return request_error::ssl_cacert_error;
    case CURLE_TOO_MANY_REDIRECTS:
        return request_error::too_many_redirects;
    // CURLE_PARTIAL_FILE, for one, has no case and lands here. transport_verdict calls
    // internal_error transient, so a result that must not be retried needs its own case.
    default:
        return request_error::internal_error;
    }
}

request_failure tls_refusal_failure(void* curl_handle, int curl_code) {
    const tls_refusal refusal = tls_refusal_of(curl_handle, curl_code);
    // The code is then ok with an empty message, even if the transfer failed in some other way.
    if (refusal == tls_refusal::none) {
        return {};
    }
    return {request_error::tls_refused, std::string("TLS refused: ") + tls_refusal_reason(refusal)};
}

}  // namespace util
