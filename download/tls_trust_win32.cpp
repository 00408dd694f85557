// TLS trust on Windows: the system's root certificates (read_system_trust) loaded into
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
#include <memory>
#include <mutex>

#include "request_setup.h"
#include "tls_verify.h"
#include "trust_store.h"

namespace util {

namespace {

// The reading shared by the connections while a trust_reading_scope is alive. The lock is held
// during a reading, so the connections of a download that start together wait for one reading
// instead of making one each.
std::mutex reading_lock;
int open_scopes = 0;
long readings = 0;
std::shared_ptr<const system_trust> shared_reading;

std::shared_ptr<const system_trust> current_system_trust() {
    std::lock_guard<std::mutex> hold(reading_lock);
    if (shared_reading) {
        return shared_reading;
    }
    auto reading = std::make_shared<const system_trust>(read_system_trust());
    ++readings;
    if (open_scopes > 0) {
        shared_reading = reading;
    }
    return reading;
}

// Also TLS 1.2 and later for every request: with wolfSSL, libcurl's CURL_SSLVERSION_TLSv1_2
// picks the 1.2-only method, and its default lets wolfSSL go down to its oldest built-in
// version, so the floor is set on the context itself.
CURLcode load_system_certificates(CURL* curl, void* ssl_ctx, void*) {
    if (wolfSSL_CTX_SetMinVersion(static_cast<WOLFSSL_CTX*>(ssl_ctx), WOLFSSL_TLSV1_2) != WOLFSSL_SUCCESS) {
        return CURLE_SSL_CONNECT_ERROR;
    }
    const std::shared_ptr<const system_trust> trust = current_system_trust();
    watch_tls_handshake(curl, ssl_ctx, trust->distrusted);
    return load_trust_anchors(ssl_ctx, trust->roots) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

trust_reading_scope::trust_reading_scope() {
    std::lock_guard<std::mutex> hold(reading_lock);
    ++open_scopes;
}

trust_reading_scope::~trust_reading_scope() {
    std::lock_guard<std::mutex> hold(reading_lock);
    if (--open_scopes == 0) {
        shared_reading.reset();
    }
}

long trust_store_readings() {
    std::lock_guard<std::mutex> hold(reading_lock);
    return readings;
}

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
