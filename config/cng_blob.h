// RSA keys in the blob layouts of Windows CNG, which is how the installer's keys are stored
// and shipped ("RSAPUBLICBLOB", "RSAFULLPRIVATEBLOB"), and their PKCS#1 DER equivalents,
// which is what wolfCrypt imports and what people read as PEM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// Unsigned big-endian integers, leading zero bytes allowed.
struct rsa_key_parts {
    std::string e, n;                   // public half
    std::string p, q, dp, dq, qinv, d;  // private half; empty for a public key

    bool has_private() const { return !d.empty(); }
};

// Sizes of the blobs of an RSA-2048 key with a 3-byte public exponent.
constexpr size_t public_blob_size = 283;
constexpr size_t full_private_blob_size = 1179;

constexpr uint32_t rsa_public_magic = 0x31415352;        // "RSA1"
constexpr uint32_t rsa_full_private_magic = 0x33415352;  // "RSA3"

// False when the blob is not of that kind or its lengths do not add up.
bool parse_public_blob(const std::string& blob, rsa_key_parts& key);
bool parse_full_private_blob(const std::string& blob, rsa_key_parts& key);

// Empty when the parts do not fit the layout (the private parts must fit half the modulus).
std::string make_public_blob(const rsa_key_parts& key);
std::string make_full_private_blob(const rsa_key_parts& key);

// PKCS#1 RSAPublicKey / RSAPrivateKey.
std::string pkcs1_public_der(const rsa_key_parts& key);
std::string pkcs1_private_der(const rsa_key_parts& key);
bool parse_pkcs1_private_der(const std::string& der, rsa_key_parts& key);

// Human-readable forms: "RSA PUBLIC KEY" and "RSA PRIVATE KEY" PEM.
std::string pem(const std::string& der, const char* label);

}  // namespace config
