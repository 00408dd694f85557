// TLS trust on Linux: libcurl's own default, the system CA path it was built with, plus an
// optional bundle of the caller's.
#include <curl/curl.h>

#include "request_setup.h"

namespace util {

void apply_tls_trust(void* curl_handle, const std::string& ca_file) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    }
}

}  // namespace util
