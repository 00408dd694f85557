// OpenSSL's verify and message callbacks (natively libcurl speaks TLS through OpenSSL). OpenSSL
// calls the verify callback for every certificate of the chain it built, from the root to the
// server's own, with its verdict; the message callback sees every record, the alerts among them.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "tls_leaf_rules.h"
#include "tls_refusal.h"
#include "tls_verify.h"

namespace util {

namespace {

std::string der_of(X509* cert) {
    unsigned char* der = nullptr;
    const int size = cert ? i2d_X509(cert, &der) : -1;
    std::string out;
    if (size > 0) {
        out.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    }
    OPENSSL_free(der);
    return out;
}

tls_refusal refusal_of_error(int error) {
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return tls_refusal::expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return tls_refusal::not_yet_valid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return tls_refusal::unknown_issuer;
    case X509_V_ERR_INVALID_PURPOSE:
        return tls_refusal::wrong_usage;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return tls_refusal::host_mismatch;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
        return tls_refusal::weak_key;
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return tls_refusal::weak_signature;
    default:
        return tls_refusal::certificate_refused;
    }
}

int verify_certificate(int preverify_ok, X509_STORE_CTX* store) {
    const std::string der = der_of(X509_STORE_CTX_get_current_cert(store));
    if (!der.empty() && is_distrusted_certificate(reinterpret_cast<const unsigned char*>(der.data()), der.size())) {
        tls_handshake_refused(tls_refusal::distrusted);
        return 0;
    }
    if (!preverify_ok) {
        tls_handshake_refused(refusal_of_error(X509_STORE_CTX_get_error(store)));
        return 0;
    }
    if (X509_STORE_CTX_get_error_depth(store) == 0) {
        const tls_refusal refusal =
            leaf_refusal(reinterpret_cast<const unsigned char*>(der.data()), der.size(), tls_handshake_host());
        if (refusal != tls_refusal::none) {
            tls_handshake_refused(refusal);
            return 0;
        }
    }
    return 1;
}

void on_message(int, int, int content_type, const void* data, size_t length, SSL*, void*) {
    constexpr unsigned char fatal = 2;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (content_type == SSL3_RT_ALERT && length >= 2 && bytes[0] == fatal) {
        tls_handshake_alert(bytes[1]);
    }
}

}  // namespace

void watch_tls_handshake(void* curl_handle, void* tls_context, std::vector<std::string> distrusted) {
    tls_handshake_begins(curl_handle);
    auto* ctx = static_cast<SSL_CTX*>(tls_context);
    set_distrusted_certificates(std::move(distrusted));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &verify_certificate);
    SSL_CTX_set_msg_callback(ctx, &on_message);
    // What the Windows build's wolfSSL allows, whatever this machine's OpenSSL configuration
    // says: TLS 1.2 and later; level 2 refuses RSA keys below 2048 bits and SHA-1 signatures.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_get_security_level(ctx) < 2) {
        SSL_CTX_set_security_level(ctx, 2);
    }
}

}  // namespace util
