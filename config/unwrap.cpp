/*
 * Turns a protected container, held in memory or in a file, into its payload. Both ways in share
 * one path: check_header settles the lengths, then unwrap_body recovers the content key, decrypts,
 * compares the digest and verifies the signature. The order matters, because each step relies on
 * sizes or bytes that an earlier one has checked. The first nonzero code ends the work and goes
 * back to the caller unchanged, and output is filled as the very last step.
 */
#include "unwrap.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base64.h"
#include "build_keys.h"
#include "cng_blob.h"
#include "container.h"
#include "file_io.h"
#include "file_size.h"
#include "little_endian.h"
#include "scoped_file.h"
#include "wolf.h"

namespace config {

namespace {

namespace fmt = container;

// The two variable lengths of a container. check_header stores them before it tests their ranges,
// so they may be used only after it has returned unwrap_ok.
struct header {
    uint32_t wrapped_size = 0;
    uint64_t ciphertext_size = 0;
};

// Checks the fixed header against the container's real length. head holds at least the
// first min(28, size) bytes.
uint32_t check_header(const uint8_t* head, uint64_t size, header& h) {
    // The length is tested first: with fewer than 28 bytes the memcmp and the loads below could
    // read past the end of head.
    if (size < fmt::header_size || std::memcmp(head, fmt::magic, sizeof fmt::magic) != 0) {
        return unwrap_bad_magic;
    }
    // The fields follow the 4-byte magic: version at 4, wrapped key size at 8, nonce size at 12,
    // tag size at 16 and the 64-bit ciphertext size at 20, which ends at 28.
    const uint32_t ver = util::load_le32(head + 4);
    h.wrapped_size = util::load_le32(head + 8);
    const uint32_t nonce_len = util::load_le32(head + 12);
    const uint32_t tag_len = util::load_le32(head + 16);
    h.ciphertext_size = util::load_le64(head + 20);
    // These limits come before the sum below, so that a ciphertext size near the 64-bit limit
    // cannot wrap around and match by chance.
    if (ver != fmt::version || h.wrapped_size < fmt::min_wrapped_key || h.wrapped_size > fmt::max_wrapped_key ||
        nonce_len != fmt::nonce_size || tag_len != fmt::tag_size || h.ciphertext_size > fmt::max_ciphertext) {
        return unwrap_out_of_range;
    }
    // The match is exact, so trailing bytes are refused as well as missing ones. With K = 256 and
    // C = 1000 the container must be 56 + 256 + 1000 = 1312 bytes long.
    if (size != fmt::fixed_size + h.wrapped_size + h.ciphertext_size) {
        return unwrap_length_mismatch;
    }
    return unwrap_ok;
}

// content_key is written only on success; a failure leaves it as it was.
uint32_t unwrap_content_key(const uint8_t* wrapped, uint32_t wrapped_size, const std::string& unwrap_key,
                            std::string& content_key) {
    wolf::rsa_key rsa;
    wolf::rng rng;  // private-key operations are blinded
    if (!rsa.ok() || !rng.ok()) {
        return unwrap_provider_failed;
    }
    rsa_key_parts parts;
    if (!parse_full_private_blob(base64_decode(unwrap_key), parts) || !wolf::import_private(parts, rsa)) {
        return unwrap_key_import_failed;
    }
    // The key keeps a pointer to the generator, not a copy, so rng has to stay alive until the
    // decryption below is done.
    if (wc_RsaSetRNG(rsa.get(), rng.get()) != 0) {
        return unwrap_provider_failed;
    }
    // OAEP padding makes the plaintext shorter than the wrapped key, so wrapped_size bytes are
    // enough room.
    std::string plain(wrapped_size, '\0');
    const int got = wc_RsaPrivateDecrypt_ex(wrapped, wrapped_size, reinterpret_cast<byte*>(&plain[0]),
                                            static_cast<word32>(plain.size()), rsa.get(), WC_RSA_OAEP_PAD,
                                            WC_HASH_TYPE_SHA256, WC_MGF1SHA256, nullptr, 0);
    if (got < 0) {
        return unwrap_rsa_failed;
    }
    // got is the number of plaintext bytes. A 16-byte key would suit AES too, but is refused here
    // with 19.
    if (static_cast<size_t>(got) != fmt::content_key_size) {
        return unwrap_content_key_size;
    }
    content_key = plain.substr(0, fmt::content_key_size);
    return unwrap_ok;
}

// Replaces the ciphertext at data with the plaintext. The cast of size to word32 loses nothing,
// because containers above 2 GiB are refused earlier. After a failure the bytes at data must not
// be used; unwrap_body returns without reading them.
uint32_t decrypt_content(const std::string& content_key, const uint8_t* nonce, const uint8_t* tag, uint8_t* data,
                         uint64_t size) {
    wolf::aes aes;
    if (!aes.ok()) {
        return unwrap_provider_failed;
    }
    if (wc_AesGcmSetKey(aes.get(), reinterpret_cast<const byte*>(content_key.data()),
                        static_cast<word32>(content_key.size())) != 0) {
        return unwrap_key_object_failed;
    }
    // In place: a 32-bit process cannot afford a second copy of a large container.
    if (wc_AesGcmDecrypt(aes.get(), data, data, static_cast<word32>(size), nonce, fmt::nonce_size, tag, fmt::tag_size,
                         nullptr, 0) != 0) {
        return unwrap_gcm_failed;
    }
    return unwrap_ok;
}

// Reads signature_size bytes at signature, so the caller has to check the content's length first.
// An unusable key gives 26, a signature that does not match gives 27.
uint32_t verify_signature(const std::string& signer_key, const uint8_t* digest, const uint8_t* signature) {
    if (signer_key.empty() || signer_key.size() > max_signer_key_size) {
        return unwrap_signer_key_invalid;
    }
    wolf::rsa_key rsa;
    rsa_key_parts parts;
    if (!rsa.ok() || !parse_public_blob(signer_key, parts) || !wolf::import_public(parts, rsa)) {
        return unwrap_signer_key_invalid;
    }
    // decoded only gives wolfCrypt room to work in; its content is not used afterwards. sig is a
    // copy, so the container's own bytes stay untouched.
    byte sig[fmt::signature_size];
    byte decoded[fmt::signature_size];
    std::memcpy(sig, signature, sizeof sig);
    // Salt length is the digest length (32), as the maker's signing uses.
    const int ok = wc_RsaPSS_VerifyCheck(sig, sizeof sig, decoded, sizeof decoded, digest, fmt::digest_size,
                                         WC_HASH_TYPE_SHA256, WC_MGF1SHA256, rsa.get());
    // Success comes back as a positive length, not as 0, so only a negative value is a failure.
    return ok < 0 ? unwrap_bad_signature : unwrap_ok;
}

// Everything after the header check. buffer is the whole container; it is decrypted in place.
uint32_t unwrap_body(std::string& buffer, const header& h, const std::string& signer_key, const std::string& unwrap_key,
                     std::string& output) {
    // The pointers below lead into buffer, so it must not be resized before output has its copy.
    // With K = 256 the nonce starts at 28 + 256 = 284 and the content at 56 + 256 = 312.
    auto* base = reinterpret_cast<uint8_t*>(&buffer[0]);
    const uint8_t* wrapped = base + fmt::header_size;
    const uint8_t* nonce = wrapped + h.wrapped_size;
    const uint8_t* tag = nonce + fmt::nonce_size;
    uint8_t* content = base + fmt::fixed_size + h.wrapped_size;
    const uint64_t size = h.ciphertext_size;

    std::string content_key;
    if (const uint32_t r = unwrap_content_key(wrapped, h.wrapped_size, unwrap_key, content_key)) {
        return r;
    }
    if (const uint32_t r = decrypt_content(content_key, nonce, tag, content, size)) {
        return r;
    }
    // The content starts with the digest, a 32-bit signature length and the signature. The first
    // test keeps the load inside the content: 35 bytes stop there, since the length field ends at
    // 36. The last one keeps the subtraction below from wrapping; content of exactly
    // payload_offset bytes passes with an empty payload.
    if (size < fmt::digest_size + 4 || util::load_le32(content + fmt::digest_size) != fmt::signature_size ||
        size < fmt::payload_offset) {
        return unwrap_out_of_range;
    }
    const uint8_t* payload = content + fmt::payload_offset;
    const uint64_t payload_size = size - fmt::payload_offset;

    wolf::sha256 sha;
    if (!sha.ok()) {
        return unwrap_provider_failed;
    }
    byte digest[fmt::digest_size];
    if (wc_Sha256Update(sha.get(), payload, static_cast<word32>(payload_size)) != 0 ||
        wc_Sha256Final(sha.get(), digest) != 0) {
        return unwrap_digest_failed;
    }
    // A payload that differs from its stored digest gets its own code, 21, before the signature is
    // looked at. The signature is then checked over the digest computed here.
    if (std::memcmp(digest, content, fmt::digest_size) != 0) {
        return unwrap_digest_mismatch;
    }
    if (const uint32_t r = verify_signature(signer_key, digest, content + fmt::digest_size + 4)) {
        return r;
    }
    output.assign(reinterpret_cast<const char*>(payload), static_cast<size_t>(payload_size));
    return unwrap_ok;
}

// A short read is a failure, whether an error or the end of the file caused it. A size of 0
// succeeds without reading anything.
bool read_exactly(std::FILE* f, char* data, size_t size) {
    return std::fread(data, 1, size, f) == size;
}

// The signer key file, whole: 1 when it cannot be opened, 26 when empty or too large.
uint32_t read_signer_key(const std::wstring& path, std::string& key) {
    util::scoped_file f(util::file_fopen(path, "rb"));
    if (!f) {
        return unwrap_open_failed;
    }
    const int64_t size = open_file_size(f.get());
    if (size < 0) {
        return unwrap_read_failed;
    }
    // The limit is applied before the allocation, so a path that leads to a huge file by mistake
    // costs no memory.
    if (size == 0 || size > static_cast<int64_t>(max_signer_key_size)) {
        return unwrap_signer_key_invalid;
    }
    key.assign(static_cast<size_t>(size), '\0');
    return read_exactly(f.get(), &key[0], key.size()) ? unwrap_ok : unwrap_read_failed;
}

}  // namespace

// The texts are string literals, so the caller must not free them.
const char* unwrap_result_text(uint32_t code) {
    switch (code) {
    case unwrap_ok:
        return "success";
    case unwrap_open_failed:
        return "a file (signer key or container) cannot be opened";
    case unwrap_too_large:
        return "the container is larger than 2 GiB";
    case unwrap_read_failed:
        return "reading a file failed";
    case unwrap_provider_failed:
        return "a cryptographic object cannot be set up";
    case unwrap_key_import_failed:
        return "the unwrap private key cannot be imported";
    case unwrap_rsa_failed:
        return "RSA decryption of the wrapped key failed";
    case unwrap_chaining_failed:
        return "the GCM chaining mode cannot be set";
    case unwrap_key_object_failed:
        return "the AES key object cannot be created";
    case unwrap_gcm_failed:
        return "AES-GCM decryption or tag verification failed";
    case unwrap_bad_magic:
        return "the container is shorter than 28 bytes or does not start with SFC1";
    case unwrap_header_unreadable:
        return "the header cannot be read";
    case unwrap_out_of_range:
        return "a header field or the decrypted content is out of range";
    case unwrap_length_mismatch:
        return "the container's length does not match the header";
    case unwrap_content_key_size:
        return "the unwrapped content key is not 32 bytes";
    case unwrap_digest_failed:
        return "computing the SHA-256 digest failed";
    case unwrap_digest_mismatch:
        return "the digest does not match the payload";
    case unwrap_signer_key_invalid:
        return "the signer key is empty, larger than 1024 bytes or not an RSA public key";
    case unwrap_bad_signature:
        return "the signature does not verify";
    default:
        return "unknown result";
    }
}

// output must be a different string from both keys, and data must not point into it, since the
// clear would empty them before they are used.
uint32_t unwrap_container(const void* data, size_t size, const std::string& signer_key, const std::string& unwrap_key,
                          std::string& output) {
    output.clear();
    if (signer_key.empty() || signer_key.size() > max_signer_key_size) {
        return unwrap_signer_key_invalid;
    }
    if (size > fmt::max_file_size) {
        return unwrap_too_large;
    }
    header h;
    if (const uint32_t r = check_header(static_cast<const uint8_t*>(data), size, h)) {
        return r;
    }
    // Decryption overwrites its input and data is const, so the work is done on a copy.
    std::string buffer;
    try {
        buffer.assign(static_cast<const char*>(data), size);
    } catch (const std::exception&) {
        return unwrap_read_failed;
    }
    return unwrap_body(buffer, h, signer_key, unwrap_key, output);
}

uint32_t unwrap_config_trusted(const std::wstring& container_path, const std::string& signer_key,
                               const std::string& unwrap_key, std::string& output) {
    output.clear();
    if (signer_key.empty() || signer_key.size() > max_signer_key_size) {
        return unwrap_signer_key_invalid;
    }
    util::scoped_file f(util::file_fopen(container_path, "rb"));
    if (!f) {
        return unwrap_open_failed;
    }
    const int64_t size = open_file_size(f.get());
    if (size < 0) {
        return unwrap_read_failed;
    }
    if (static_cast<uint64_t>(size) > fmt::max_file_size) {
        return unwrap_too_large;
    }
    // The header is checked against the file's length before the rest is read, so a header
    // that announces more than the file holds costs no allocation.
    uint8_t head[fmt::header_size] = {};
    // A file shorter than 28 bytes is read only as far as it goes, so that check_header answers 15
    // instead of the read failing with 3. An empty file goes the same way.
    const size_t head_size = static_cast<size_t>(std::min<int64_t>(size, fmt::header_size));
    if (!read_exactly(f.get(), reinterpret_cast<char*>(head), head_size)) {
        return unwrap_read_failed;
    }
    header h;
    if (const uint32_t r = check_header(head, static_cast<uint64_t>(size), h)) {
        return r;
    }
    std::string buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return unwrap_read_failed;  // does not fit in this process's memory
    }
    // The stream already stands behind the header, so these bytes come from head and the read
    // continues at 28. The passed header check means at least 56 bytes, so the subtraction cannot
    // wrap. A file that has shrunk since it was measured ends as a short read.
    std::memcpy(&buffer[0], head, fmt::header_size);
    if (!read_exactly(f.get(), &buffer[fmt::header_size], buffer.size() - fmt::header_size)) {
        return unwrap_read_failed;
    }
    f.reset();
    return unwrap_body(buffer, h, signer_key, unwrap_key, output);
}

// Code 1 can come from either file, so it does not tell which one could not be opened.
uint32_t unwrap_config(const std::wstring& container_path, const std::wstring& signer_key_path,
                       const std::string& unwrap_key, std::string& output) {
    output.clear();
    std::string signer_key;
    if (const uint32_t r = read_signer_key(signer_key_path, signer_key)) {
        return r;
    }
    return unwrap_config_trusted(container_path, signer_key, unwrap_key, output);
}

uint32_t unwrap_config(const std::wstring& container_path, const std::wstring& signer_key_path, std::string& output) {
    return unwrap_config(container_path, signer_key_path, builtin_unwrap_key(), output);
}

}  // namespace config
