// Any bytes as a downloaded configuration container, checked with the build's keys. Random
// bytes never get past the RSA unwrap, so half of the inputs are taken as the decrypted
// content instead: the harness seals them under a content key wrapped once for the build's
// unwrap key, which lets the fuzzer reach the content layout, digest and signature checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base64.h"
#include "build_keys.h"
#include "container.h"
#include "unwrap.h"
#include "wolf.h"

namespace {

namespace fmt = config::container;

void put_le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

struct Sealer {
    std::string key = std::string(fmt::content_key_size, '\x5a');
    std::string nonce = std::string(fmt::nonce_size, '\x11');
    std::string wrapped;

    Sealer() {
        config::rsa_key_parts parts;
        config::wolf::rsa_key rsa;
        config::wolf::rng rng;
        if (!config::parse_full_private_blob(config::base64_decode(config::builtin_unwrap_key()), parts) ||
            !config::wolf::import_public(parts, rsa) || !rng.ok()) {
            __builtin_trap();
        }
        wrapped.assign(256, '\0');
        if (wc_RsaPublicEncrypt_ex(reinterpret_cast<const byte*>(key.data()), 32, reinterpret_cast<byte*>(&wrapped[0]),
                                   256, rsa.get(), rng.get(), WC_RSA_OAEP_PAD, WC_HASH_TYPE_SHA256, WC_MGF1SHA256,
                                   nullptr, 0) != 256) {
            __builtin_trap();
        }
    }

    std::string seal(const uint8_t* content, size_t size) const {
        config::wolf::aes aes;
        std::string cipher(size, '\0');
        std::string tag(fmt::tag_size, '\0');
        if (!aes.ok() || wc_AesGcmSetKey(aes.get(), reinterpret_cast<const byte*>(key.data()), 32) != 0 ||
            wc_AesGcmEncrypt(aes.get(), size ? reinterpret_cast<byte*>(&cipher[0]) : nullptr, size ? content : nullptr,
                             static_cast<word32>(size), reinterpret_cast<const byte*>(nonce.data()), fmt::nonce_size,
                             reinterpret_cast<byte*>(&tag[0]), fmt::tag_size, nullptr, 0) != 0) {
            __builtin_trap();
        }
        std::string out(fmt::magic, sizeof fmt::magic);
        put_le(out, fmt::version, 4);
        put_le(out, wrapped.size(), 4);
        put_le(out, fmt::nonce_size, 4);
        put_le(out, fmt::tag_size, 4);
        put_le(out, size, 8);
        return out + wrapped + nonce + tag + cipher;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string signer = config::builtin_signer_key();
    static const std::string unwrap = config::builtin_unwrap_key();
    static const Sealer sealer;
    std::string out;
    uint32_t result = 0;
    if (size > 0 && (data[0] & 1) != 0) {
        const std::string container = sealer.seal(data + 1, size - 1);
        result = config::unwrap_container(container.data(), container.size(), signer, unwrap, out);
        // The content is authentic, so only its own layout, digest or signature can refuse it.
        if (result != config::unwrap_ok && result != config::unwrap_out_of_range &&
            result != config::unwrap_digest_mismatch && result != config::unwrap_bad_signature) {
            __builtin_trap();
        }
    } else {
        result = config::unwrap_container(data, size, signer, unwrap, out);
    }
    // Fail closed: output only on success.
    if (result != config::unwrap_ok && !out.empty()) {
        __builtin_trap();
    }
    return 0;
}
