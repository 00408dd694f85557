/*
 * Builds a container from an INI text and two RSA keys with wolfCrypt. pack drives the rest: it
 * hashes and signs the plain text, joins digest, signature and text, encrypts that under a
 * one-time key, wraps the key for the receiver and lays out the parts. The signature thus travels
 * inside the encryption and can be checked only after decryption. Most helpers report failure as
 * false, but random_bytes throws, so callers of pack must expect both.
 */
#include "pack.h"

#include <stdexcept>

#include "container.h"
#include "little_endian.h"
#include "wolf.h"

namespace cnfpack {

namespace wolf = config::wolf;
namespace fmt = config::container;

namespace {

// wolfCrypt works on byte pointers while the data here is kept in std::string; these two casts
// bridge that. The pointer is valid only until the string is resized or assigned.
byte* out_ptr(std::string& s) {
    return reinterpret_cast<byte*>(&s[0]);
}
const byte* in_ptr(const std::string& s) {
    return reinterpret_cast<const byte*>(s.data());
}

}  // namespace

// The key leaves wolfCrypt as PKCS#1 DER and is parsed back into its parts, from which the caller
// can make the blob and PEM forms.
bool make_key_pair(config::rsa_key_parts& key, std::string& error) {
    wolf::rsa_key rsa;
    wolf::rng rng;
    if (!rsa.ok() || !rng.ok()) {
        error = "cannot set up wolfCrypt";
        return false;
    }
    if (wc_MakeRsaKey(rsa.get(), 2048, WC_RSA_EXPONENT, rng.get()) != 0) {
        error = "RSA key generation failed";
        return false;
    }
    // The buffer is generous, since an RSA-2048 private key takes roughly 1200 bytes in DER. The
    // call returns the length used, or a negative error, hence the check before the cast and
    // substr.
    std::string der(4096, '\0');
    const int len = wc_RsaKeyToDer(rsa.get(), out_ptr(der), static_cast<word32>(der.size()));
    if (len <= 0 || !config::parse_pkcs1_private_der(der.substr(0, static_cast<size_t>(len)), key)) {
        error = "cannot export the generated key";
        return false;
    }
    return true;
}

// Throws on failure and never returns weak or partial bytes, so a caller cannot go on with a
// zero-filled key by missing a return value. A count of 0 gives an empty string without asking the
// generator.
std::string random_bytes(size_t count) {
    wolf::rng rng;
    std::string out(count, '\0');
    if (count > 0 && (!rng.ok() || wc_RNG_GenerateBlock(rng.get(), out_ptr(out), static_cast<word32>(count)) != 0)) {
        throw std::runtime_error("no random numbers");
    }
    return out;
}

// OAEP with SHA-256 leaves room for 256 - 2 * 32 - 2 = 190 bytes under an RSA-2048 key, plenty for
// a 32-byte content key. The padding is random, so wrapping the same key twice gives different
// bytes.
bool wrap_content_key(const std::string& content_key, const config::rsa_key_parts& unwrap_public,
                      std::string& wrapped) {
    wolf::rsa_key rsa;
    wolf::rng rng;
    if (!rng.ok() || !wolf::import_public(unwrap_public, rsa)) {
        return false;
    }
    wrapped.assign(static_cast<size_t>(wc_RsaEncryptSize(rsa.get())), '\0');
    // Hash, mask function and label must be the same when unwrapping, or decryption fails; the
    // closing nullptr and 0 are the empty label.
    const int len = wc_RsaPublicEncrypt_ex(in_ptr(content_key), static_cast<word32>(content_key.size()),
                                           out_ptr(wrapped), static_cast<word32>(wrapped.size()), rsa.get(), rng.get(),
                                           WC_RSA_OAEP_PAD, WC_HASH_TYPE_SHA256, WC_MGF1SHA256, nullptr, 0);
    if (len <= 0) {
        return false;
    }
    wrapped.resize(static_cast<size_t>(len));
    return true;
}

// The digest goes in as it is and is not hashed again, so the caller must pass a finished SHA-256
// value.
bool sign_digest(const std::string& digest, const config::rsa_key_parts& signer_private, std::string& signature) {
    wolf::rsa_key rsa;
    wolf::rng rng;
    // The generator is attached to the key as well because wolfCrypt may use it for blinding in
    // private key operations; the signing call takes it separately for the salt.
    if (!rng.ok() || !wolf::import_private(signer_private, rsa) || wc_RsaSetRNG(rsa.get(), rng.get()) != 0) {
        return false;
    }
    signature.assign(static_cast<size_t>(wc_RsaEncryptSize(rsa.get())), '\0');
    const int len = wc_RsaPSS_Sign_ex(in_ptr(digest), static_cast<word32>(digest.size()), out_ptr(signature),
                                      static_cast<word32>(signature.size()), WC_HASH_TYPE_SHA256, WC_MGF1SHA256,
                                      static_cast<int>(fmt::digest_size), rsa.get(), rng.get());
    if (len <= 0) {
        return false;
    }
    signature.resize(static_cast<size_t>(len));
    return true;
}

// The cipher text is as long as the plain text, and the tag is returned apart from it. GCM loses
// its protection if a nonce is used twice with one key, so callers need a fresh pair, as pack
// makes for every container.
bool gcm_encrypt(const std::string& key, const std::string& nonce, const std::string& plain, std::string& cipher,
                 std::string& tag) {
    wolf::aes aes;
    if (!aes.ok() || wc_AesGcmSetKey(aes.get(), in_ptr(key), static_cast<word32>(key.size())) != 0) {
        return false;
    }
    cipher.assign(plain.size(), '\0');
    tag.assign(fmt::tag_size, '\0');
    // Empty input is passed as null pointers with length 0; the tag is still computed.
    return wc_AesGcmEncrypt(aes.get(), plain.empty() ? nullptr : out_ptr(cipher),
                            plain.empty() ? nullptr : in_ptr(plain), static_cast<word32>(plain.size()), in_ptr(nonce),
                            static_cast<word32>(nonce.size()), out_ptr(tag), static_cast<word32>(tag.size()), nullptr,
                            0) == 0;
}

// With a 32-byte digest, a 256-byte signature and a 1000-byte payload the result is 32 + 4 + 256 +
// 1000 = 1292 bytes. The payload has no length field of its own: it runs to the end.
std::string content_bytes(const std::string& digest, const std::string& signature, const std::string& payload) {
    std::string out = digest;
    util::append_le32(out, static_cast<uint32_t>(signature.size()));
    return out + signature + payload;
}

std::string container_bytes(const std::string& wrapped, const std::string& nonce, const std::string& tag,
                            const std::string& cipher) {
    // sizeof copies the magic as a whole array, without depending on a terminating zero. After it
    // come four 32-bit fields and one 64-bit field, 24 bytes in all, little-endian; the lengths
    // stand in the same order as the parts that follow.
    std::string out(fmt::magic, sizeof fmt::magic);
    util::append_le32(out, static_cast<uint32_t>(fmt::version));
    util::append_le32(out, static_cast<uint32_t>(wrapped.size()));
    util::append_le32(out, static_cast<uint32_t>(nonce.size()));
    util::append_le32(out, static_cast<uint32_t>(tag.size()));
    util::append_le64(out, cipher.size());
    return out + wrapped + nonce + tag + cipher;
}

// container is assigned only at the end, so it keeps its old value on every failure.
bool pack(const std::string& payload, const config::rsa_key_parts& unwrap_public,
          const config::rsa_key_parts& signer_private, std::string& container, std::string& error) {
    if (payload.size() > fmt::max_payload) {
        error = "the INI text is too large for a container";
        return false;
    }
    std::string digest, signature, wrapped, cipher, tag;
    if (!wolf::sha256_of(payload.data(), payload.size(), digest)) {
        error = "SHA-256 failed";
        return false;
    }
    // The size check catches a signer key of another length, which could sign without error but
    // would give a signature that does not fit the format.
    if (!sign_digest(digest, signer_private, signature) || signature.size() != fmt::signature_size) {
        error = "signing failed (is the signer key an RSA-2048 private key?)";
        return false;
    }
    // Both values are new for each call, so packing the same INI twice gives different containers.
    const std::string content_key = random_bytes(fmt::content_key_size);
    const std::string nonce = random_bytes(fmt::nonce_size);
    if (!gcm_encrypt(content_key, nonce, content_bytes(digest, signature, payload), cipher, tag)) {
        error = "AES-GCM encryption failed";
        return false;
    }
    if (!wrap_content_key(content_key, unwrap_public, wrapped)) {
        error = "wrapping the content key failed (is the unwrap key an RSA public key?)";
        return false;
    }
    container = container_bytes(wrapped, nonce, tag, cipher);
    return true;
}

}  // namespace cnfpack
