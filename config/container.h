// Layout of the protected configuration container ("SFC1", version 3). The maker's packer
// writes it and the installer reads it; both take the numbers from here.
//
//   0   "SFC1"                     28+K      GCM nonce (12)
//   4   version = 3                40+K      GCM tag (16)
//   8   K, wrapped key length      56+K      AES-256-GCM ciphertext (C)
//   12  nonce length = 12
//   16  tag length = 16            decrypted: SHA-256 of the payload (32), signature length
//   20  C, ciphertext length (64)             (32-bit, = 256), RSA-PSS signature (256), payload
//   28  RSA-OAEP wrapped AES key (K)
// All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace config::container {

constexpr char magic[4] = {'S', 'F', 'C', '1'};
constexpr uint32_t version = 3;
constexpr size_t header_size = 28;
constexpr uint32_t min_wrapped_key = 128;
constexpr uint32_t max_wrapped_key = 1024;
constexpr uint32_t nonce_size = 12;
constexpr uint32_t tag_size = 16;
constexpr uint64_t max_ciphertext = 2147483648ULL;
constexpr uint64_t max_file_size = 2147483648ULL;
constexpr size_t fixed_size = header_size + nonce_size + tag_size;  // 56, plus K and C

constexpr size_t content_key_size = 32;
constexpr size_t digest_size = 32;
constexpr uint32_t signature_size = 256;
constexpr size_t payload_offset = digest_size + 4 + signature_size;  // 292
constexpr uint64_t max_payload = max_ciphertext - payload_offset;

}  // namespace config::container
