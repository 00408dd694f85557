/*
 * Loads parsed key parts into wolfCrypt keys and hashes memory. Failures come back as false,
 * including a key object that was never initialised.
 */
#include "wolf.h"

namespace config::wolf {

namespace {

const byte* bytes(const std::string& s) {
    return reinterpret_cast<const byte*>(s.data());
}

}  // namespace

bool import_public(const rsa_key_parts& parts, rsa_key& key) {
    return key.ok() && !parts.n.empty() && !parts.e.empty() &&
           wc_RsaPublicKeyDecodeRaw(bytes(parts.n), static_cast<word32>(parts.n.size()), bytes(parts.e),
                                    static_cast<word32>(parts.e.size()), key.get()) == 0;
}

bool import_private(const rsa_key_parts& parts, rsa_key& key) {
    if (!key.ok() || !parts.has_private()) {
        return false;
    }
    // The decoder takes a DER encoding rather than separate numbers, so the parts are encoded
    // first.
    const std::string der = pkcs1_private_der(parts);
    word32 at = 0;
    return wc_RsaPrivateKeyDecode(bytes(der), &at, key.get(), static_cast<word32>(der.size())) == 0;
}

bool sha256_of(const void* data, size_t size, std::string& digest) {
    sha256 sha;
    // wolfCrypt counts in 32 bits; a larger size would be cut by the cast and hash only part of
    // the data.
    if (!sha.ok() || size > 0xFFFFFFFFu) {
        return false;
    }
    digest.assign(WC_SHA256_DIGEST_SIZE, '\0');
    return wc_Sha256Update(sha.get(), static_cast<const byte*>(data), static_cast<word32>(size)) == 0 &&
           wc_Sha256Final(sha.get(), reinterpret_cast<byte*>(&digest[0])) == 0;
}

}  // namespace config::wolf
