// TLS trust on Linux: libcurl's own default, the system CA path it was built with, plus an
// optional bundle of the caller's.
#include <curl/curl.h>

#include <cstdlib>

#include "request_setup.h"

namespace util {

void clear_key_log_variable() {
    ::unsetenv("SSLKEYLOGFILE");
}

void apply_tls_trust(void* curl_handle, const std::string& ca_file) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // TLS 1.2 and later (OpenSSL takes the version as the lowest one allowed).
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    }
}

}  // namespace util
