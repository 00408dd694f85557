// wolfSSL's verify and message callbacks. wolfSSL (built with its OpenSSL layer) calls the
// verify callback for every certificate the server presented, from the end of the chain to
// the server's own, with the library's verdict; the message callback sees the handshake's
// plain-text records, the alerts among them.
#include <wolfssl/options.h>
// after options.h
#include <wolfssl/error-ssl.h>
#include <wolfssl/ssl.h>
#include <wolfssl/wolfcrypt/error-crypt.h>

#include "tls_leaf_rules.h"
#include "tls_refusal.h"
#include "tls_verify.h"

namespace util {

namespace {

tls_refusal refusal_of_error(int error) {
    switch (error) {
    case ASN_AFTER_DATE_E:
        return tls_refusal::expired;
    case ASN_BEFORE_DATE_E:
        return tls_refusal::not_yet_valid;
    case ASN_NO_SIGNER_E:
    case ASN_SELF_SIGNED_E:
        return tls_refusal::unknown_issuer;
    case DOMAIN_NAME_MISMATCH:
    case IPADDR_MISMATCH:
        return tls_refusal::host_mismatch;
    case EXTKEYUSE_AUTH_E:
    case KEYUSE_SIGNATURE_E:
    case KEYUSE_ENCIPHER_E:
        return tls_refusal::wrong_usage;
    case RSA_KEY_SIZE_E:
    case ECC_KEY_SIZE_E:
        return tls_refusal::weak_key;
    default:
        return tls_refusal::certificate_refused;
    }
}

int verify_certificate(int preverify_ok, WOLFSSL_X509_STORE_CTX* store) {
    const int depth = wolfSSL_X509_STORE_CTX_get_error_depth(store);
    WOLFSSL_X509* cert = wolfSSL_X509_STORE_CTX_get_current_cert(store);
    int size = 0;
    const unsigned char* der = cert ? wolfSSL_X509_get_der(cert, &size) : nullptr;
    // Windows refuses a certificate of the Disallowed stores wherever it is in the chain: that
    // is how single fraudulent intermediates and server certificates are withdrawn.
    if (der && size > 0 && is_distrusted_certificate(der, static_cast<size_t>(size))) {
        tls_handshake_refused(tls_refusal::distrusted);
        return 0;
    }
    if (!preverify_ok) {
        const int error = wolfSSL_X509_STORE_CTX_get_error(store);
        // A certificate sent beyond the path to a trusted root (an unrelated one at the end of
        // the chain) has no signer of its own; it is not used, as in every browser. Only one
        // that is no CA is let pass here: it can never become an issuer, so the server's
        // certificate must still lead to a trusted root. (A CA without a signer, such as a
        // cross-signed copy of a trusted root, wolfSSL's alternate chains pass themselves,
        // without taking it as an issuer.)
        if (depth > 0 && cert && !wolfSSL_X509_get_isCA(cert) &&
            (error == ASN_NO_SIGNER_E || error == ASN_SELF_SIGNED_E)) {
            return 1;
        }
        tls_handshake_refused(refusal_of_error(error));
        return 0;
    }
    if (depth == 0) {
        const tls_refusal refusal =
            der ? leaf_refusal(der, static_cast<size_t>(size), tls_handshake_host()) : tls_refusal::certificate_refused;
        if (refusal != tls_refusal::none) {
            tls_handshake_refused(refusal);
            return 0;
        }
    }
    return 1;
}

void on_message(int, int, int content_type, const void* data, size_t length, WOLFSSL*, void*) {
    constexpr int alert = 21;
    constexpr unsigned char fatal = 2;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (content_type == alert && length >= 2 && bytes[0] == fatal) {
        tls_handshake_alert(bytes[1]);
    }
}

// Browsers refuse RSA keys below 2048 bits in server certificates and their issuers.
constexpr short min_rsa_key_bits = 2048;

}  // namespace

void watch_tls_handshake(void* curl_handle, void* tls_context, std::vector<std::string> distrusted) {
    tls_handshake_begins(curl_handle);
    auto* ctx = static_cast<WOLFSSL_CTX*>(tls_context);
    set_distrusted_certificates(std::move(distrusted));
    wolfSSL_CTX_set_verify(ctx, WOLFSSL_VERIFY_PEER, &verify_certificate);
    wolfSSL_CTX_set_msg_callback(ctx, &on_message);
    wolfSSL_CTX_SetMinRsaKey_Sz(ctx, min_rsa_key_bits);
}

}  // namespace util
