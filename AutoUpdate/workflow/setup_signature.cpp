/*
 * Decides whether a signer is the pinned one, by certificate digest or by subject, and computes
 * that digest as text.
 */
#include "setup_signature.h"

// wolfSSL's build options must come before any of its headers.
#include <wolfssl/options.h>
#include <wolfssl/wolfcrypt/hash.h>
#include <wolfssl/wolfcrypt/sha256.h>

#include <algorithm>

namespace {

bool is_hex_digest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

bool SignerMatchesPin(const std::string& pin, const SetupSigner& signer) {
    if (pin.empty()) {
        return false;  // nothing to match: the caller does not check at all without a pin
    }
    // A pin of this form is never tried as a subject. An empty certificate digest means hashing
    // failed and matches nothing. Only the pin is lowered, so the signer's digest must already be
    // lower case, as CertificateSha256 writes it.
    if (is_hex_digest(pin)) {
        return !signer.certificateSha256.empty() && lower(pin) == signer.certificateSha256;
    }
    return pin == signer.subject;
}

// Returns an empty string when hashing fails, which SignerMatchesPin refuses for a digest pin.
std::string CertificateSha256(const uint8_t* der, size_t size) {
    uint8_t digest[WC_SHA256_DIGEST_SIZE];
    if (wc_Sha256Hash(der, static_cast<word32>(size), digest) != 0) {
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
