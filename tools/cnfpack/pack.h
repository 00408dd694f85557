// The packer's building blocks: key pairs, content key wrapping, encryption, signing and the
// container layout. The pieces are separate so that tests can build containers that are
// wrong in exactly one place.
#pragma once

#include <string>

#include "cng_blob.h"

namespace cnfpack {

// A fresh RSA-2048 key pair with exponent 65537.
bool make_key_pair(config::rsa_key_parts& key, std::string& error);

// Cryptographically random bytes.
std::string random_bytes(size_t count);

// RSA-OAEP (SHA-256, MGF1-SHA-256, empty label) of the content key for the unwrap public key.
bool wrap_content_key(const std::string& content_key, const config::rsa_key_parts& unwrap_public, std::string& wrapped);
// RSA-PSS (SHA-256, salt 32) signature of a 32-byte digest by the signer private key.
bool sign_digest(const std::string& digest, const config::rsa_key_parts& signer_private, std::string& signature);
// AES-256-GCM without additional data.
bool gcm_encrypt(const std::string& key, const std::string& nonce, const std::string& plain, std::string& cipher,
                 std::string& tag);

// digest, signature length, signature, payload.
std::string content_bytes(const std::string& digest, const std::string& signature, const std::string& payload);
// The container: header with the given lengths, then the four parts.
std::string container_bytes(const std::string& wrapped, const std::string& nonce, const std::string& tag,
                            const std::string& cipher);

// The whole pack: fresh content key and nonce, digest, signature, encryption, wrapping.
bool pack(const std::string& payload, const config::rsa_key_parts& unwrap_public,
          const config::rsa_key_parts& signer_private, std::string& container, std::string& error);

}  // namespace cnfpack
