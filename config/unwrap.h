// Unwrapping and signature check of the protected configuration: the container's content key
// is unwrapped with the installer's RSA key (OAEP, SHA-256), the content decrypted and
// authenticated (AES-256-GCM), and the INI text accepted only when its SHA-256 digest matches
// and the maker's RSA-PSS signature over that digest verifies. All cryptography is wolfCrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// Result codes; 0 is success. The numbers are fixed: the packer prints them and support
// staff read them. Codes 10 and 16 have no step of their own in this implementation (GCM is
// chosen by the API used, and a header of 28 bytes is always readable).
enum unwrap_result : uint32_t {
    unwrap_ok = 0,
    unwrap_open_failed = 1,          // signer key or container cannot be opened
    unwrap_too_large = 2,            // container above 2 GiB
    unwrap_read_failed = 3,          // reading failed, or the container does not fit in memory
    unwrap_provider_failed = 6,      // a wolfCrypt object (RSA, RNG, AES, SHA-256) cannot be set up
    unwrap_key_import_failed = 7,    // the unwrap private key setting is not a usable key
    unwrap_rsa_failed = 9,           // OAEP decryption of the wrapped key failed
    unwrap_chaining_failed = 10,     // not produced
    unwrap_key_object_failed = 11,   // the AES-GCM key cannot be set
    unwrap_gcm_failed = 13,          // decryption or tag check failed
    unwrap_bad_magic = 15,           // shorter than 28 bytes or not "SFC1"
    unwrap_header_unreadable = 16,   // not produced
    unwrap_out_of_range = 17,        // header field out of range, content too short, signature length not 256
    unwrap_length_mismatch = 18,     // file length differs from 56 + K + C
    unwrap_content_key_size = 19,    // the unwrapped key is not 32 bytes
    unwrap_digest_failed = 20,       // SHA-256 computation failed
    unwrap_digest_mismatch = 21,     // the stored digest is not the payload's
    unwrap_signer_key_invalid = 26,  // signer key empty, above 1024 bytes, or not an RSA public key blob
    unwrap_bad_signature = 27,       // the signature does not verify
};

// One line saying what a result code means.
const char* unwrap_result_text(uint32_t code);

constexpr size_t max_signer_key_size = 1024;

// The signer key is the RSAPUBLICBLOB bytes of the maker's signer key; the unwrap key the
// Base64 RSAFULLPRIVATEBLOB of the installer's key. The output is emptied first and receives
// the payload only when the result is 0.

// A container held in memory.
uint32_t unwrap_container(const void* data, size_t size, const std::string& signer_key, const std::string& unwrap_key,
                          std::string& output);

// A container file, checked against signer key bytes the caller trusts (the program's own).
uint32_t unwrap_config_trusted(const std::wstring& container_path, const std::string& signer_key,
                               const std::string& unwrap_key, std::string& output);

// A container file checked against a signer key file; the signer key is read first, so a
// missing key file gives 1 before the container is looked at. For tools that are handed
// both files; the installer itself never trusts a key file (see LoadFileW).
uint32_t unwrap_config(const std::wstring& container_path, const std::wstring& signer_key_path,
                       const std::string& unwrap_key, std::string& output);
// The same with the build's unwrap key.
uint32_t unwrap_config(const std::wstring& container_path, const std::wstring& signer_key_path, std::string& output);

}  // namespace config
