// TLS trust on Windows: the system's root certificates (system_root_certificates) loaded into
// wolfSSL for every new TLS context. libcurl 7.88 with wolfSSL ignores CURLSSLOPT_NATIVE_CA,
// so the certificates are handed over from libcurl's context hook instead; the same hook
// refuses the Disallowed certificates anywhere in the chain and records why a handshake is
// refused (tls_verify.h).
#include <curl/curl.h>
#include <windows.h>
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include <cstdio>
#include <cstdlib>

#include "request_setup.h"
#include "tls_verify.h"
#include "trust_store.h"

namespace util {

namespace {

// Also TLS 1.2 and later for every request: with wolfSSL, libcurl's CURL_SSLVERSION_TLSv1_2
// picks the 1.2-only method, and its default lets wolfSSL go down to its oldest built-in
// version, so the floor is set on the context itself.
CURLcode load_system_certificates(CURL* curl, void* ssl_ctx, void*) {
    if (wolfSSL_CTX_SetMinVersion(static_cast<WOLFSSL_CTX*>(ssl_ctx), WOLFSSL_TLSV1_2) != WOLFSSL_SUCCESS) {
        return CURLE_SSL_CONNECT_ERROR;
    }
    watch_tls_handshake(curl, ssl_ctx, system_distrusted_certificates());
    return load_trust_anchors(ssl_ctx, system_root_certificates()) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

bool load_trust_anchors(void* wolfssl_ctx, const std::vector<std::string>& der_certificates) {
    auto* ctx = static_cast<WOLFSSL_CTX*>(wolfssl_ctx);
    size_t loaded = 0;
    for (const std::string& der : der_certificates) {
        if (wolfSSL_CTX_load_verify_buffer(ctx, reinterpret_cast<const unsigned char*>(der.data()),
                                           static_cast<long>(der.size()), WOLFSSL_FILETYPE_ASN1) == WOLFSSL_SUCCESS) {
            ++loaded;
        }
    }
    if (loaded == 0) {
        std::printf(
            "TLS Error: none of the %u root certificates of the system store could be loaded; "
            "connection refused\n",
            static_cast<unsigned>(der_certificates.size()));
        return false;
    }
    return true;
}

void clear_key_log_variable() {
    _putenv("SSLKEYLOGFILE=");
    ::SetEnvironmentVariableW(L"SSLKEYLOGFILE", nullptr);
}

void apply_tls_trust(void* curl_handle, const std::string& ca_file) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &load_system_certificates);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    }
}

}  // namespace util
