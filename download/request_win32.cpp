// TLS trust on Windows: the system certificate stores (ROOT and CA) loaded into wolfSSL for
// every new TLS context. libcurl 7.88 with wolfSSL ignores CURLSSLOPT_NATIVE_CA, so the
// certificates are handed over from libcurl's context hook instead.
#include <curl/curl.h>
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include "request.h"

namespace util {

namespace {

CURLcode load_system_certificates(CURL*, void* ssl_ctx, void*) {
    // A store that cannot be read leaves the context without those roots: the handshake then
    // fails verification, which is the safe outcome.
    wolfSSL_CTX_load_system_CA_certs(static_cast<WOLFSSL_CTX*>(ssl_ctx));
    return CURLE_OK;
}

}  // namespace

void apply_tls_trust(void* curl_handle, const std::string& ca_file) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &load_system_certificates);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
    if (!ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    }
}

}  // namespace util
