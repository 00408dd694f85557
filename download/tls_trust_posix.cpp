// TLS trust on Linux: libcurl's own default, the system CA path it was built with, plus an
// optional bundle of the caller's. libcurl's context hook records why a handshake is refused
// (tls_verify.h).
#include <curl/curl.h>

#include <cstdlib>

#include "request_setup.h"
#include "tls_verify.h"

namespace util {

void clear_key_log_variable() {
    ::unsetenv("SSLKEYLOGFILE");
}

namespace {

CURLcode watch_handshake(CURL* curl, void* ssl_ctx, void*) {
    watch_tls_handshake(curl, ssl_ctx, {});
    return CURLE_OK;
}

}  // namespace

trust_reading_scope::trust_reading_scope() = default;
trust_reading_scope::~trust_reading_scope() = default;

long trust_store_readings() {
    return 0;
}

void apply_tls_trust(void* curl_handle, const std::string& ca_file) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &watch_handshake);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // TLS 1.2 and later (OpenSSL takes the version as the lowest one allowed).
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    }
}

}  // namespace util
