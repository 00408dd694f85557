// Keys and containers for the configuration tests, built with the packer's own pieces so that
// each fixture is wrong in exactly one named place.
#pragma once

#include <string>

#include "base64.h"
#include "cng_blob.h"
#include "container.h"
#include "pack.h"
#include "wolf.h"

namespace fixtures {

struct KeySet {
    config::rsa_key_parts unwrap, signer;
    std::string unwrap_b64;   // the installer's form of the unwrap private key
    std::string signer_blob;  // RSAPUBLICBLOB of the signer
};

inline KeySet make_keys() {
    KeySet k;
    std::string error;
    if (!cnfpack::make_key_pair(k.unwrap, error) || !cnfpack::make_key_pair(k.signer, error)) {
        throw std::runtime_error(error);
    }
    k.unwrap_b64 = config::base64_encode(config::make_full_private_blob(k.unwrap));
    k.signer_blob = config::make_public_blob(k.signer);
    return k;
}

inline std::string sha256(const std::string& data) {
    std::string d;
    config::wolf::sha256_of(data.data(), data.size(), d);
    return d;
}

// Every part of a container, defaults filled in by build(); tests change one part.
struct Recipe {
    std::string payload = "[config]\nurl1 = https://127.0.0.1/a.exe\nmd5 = 0123456789abcdef0123456789abcdef\n";
    std::string content_key = cnfpack::random_bytes(32);
    std::string nonce = cnfpack::random_bytes(12);
    const config::rsa_key_parts* signer = nullptr;  // default: the key set's signer
    bool digest_of_other_payload = false;           // stored digest (and its signature) not the payload's
    std::string content_override;                   // when set, encrypted instead of the usual content
    std::string wrapped_override;                   // when set, stored instead of the wrapped key
};

inline std::string build(const KeySet& keys, const Recipe& r) {
    std::string content = r.content_override;
    if (content.empty()) {
        const std::string digest = sha256(r.digest_of_other_payload ? r.payload + "x" : r.payload);
        std::string signature;
        if (!cnfpack::sign_digest(digest, r.signer ? *r.signer : keys.signer, signature)) {
            throw std::runtime_error("signing failed");
        }
        content = cnfpack::content_bytes(digest, signature, r.payload);
    }
    std::string cipher, tag, wrapped = r.wrapped_override;
    if (!cnfpack::gcm_encrypt(r.content_key.size() == 32 ? r.content_key : std::string(32, 'k'), r.nonce, content,
                              cipher, tag)) {
        throw std::runtime_error("encryption failed");
    }
    if (wrapped.empty() && !cnfpack::wrap_content_key(r.content_key, keys.unwrap, wrapped)) {
        throw std::runtime_error("wrapping failed");
    }
    return cnfpack::container_bytes(wrapped, r.nonce, tag, cipher);
}

inline void put_le32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

inline void put_le64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

inline std::string flipped(std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
}

}  // namespace fixtures
