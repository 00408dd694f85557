/*
 * Feeds each piece from a caller's source to an MD5 and a SHA-256 context in turn, so both digests
 * and the size describe the same bytes. A read error, a wolfSSL failure or an exception gives up
 * the whole result; partial digests are not returned.
 */
#include "package_digest.h"

// wolfSSL's build options must come before any of its headers.
#include <wolfssl/options.h>
#include <wolfssl/wolfcrypt/sha256.h>

#include <vector>

#include "md5.h"

namespace {

std::string hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// Remembers whether the initialisation worked: update and finish fail without it, and the
// destructor frees only what was set up. Not copyable, as two owners would free the same state.
class sha256_context {
public:
    sha256_context() : ok_(wc_InitSha256(&sha_) == 0) {}
    ~sha256_context() {
        if (ok_) {
            wc_Sha256Free(&sha_);
        }
    }
    sha256_context(const sha256_context&) = delete;
    sha256_context& operator=(const sha256_context&) = delete;

    bool update(const void* data, size_t length) {
        return ok_ && wc_Sha256Update(&sha_, static_cast<const byte*>(data), static_cast<word32>(length)) == 0;
    }
    std::optional<std::string> finish() {
        uint8_t out[WC_SHA256_DIGEST_SIZE];
        if (!ok_ || wc_Sha256Final(&sha_, out) != 0) {
            return std::nullopt;
        }
        return hex(out, sizeof out);
    }

private:
    // Must stay declared before ok_: members are initialised in this order, and ok_'s initialiser
    // calls wc_InitSha256 on sha_.
    wc_Sha256 sha_{};
    bool ok_;
};

}  // namespace

std::optional<PackageDigests> DigestAll(const DigestSource& source) {
    try {
        // Large reads: the package is read once, and each read is one system call.
        constexpr size_t kPiece = 1 << 20;
        std::vector<uint8_t> piece(kPiece);
        Md5Digest md5;
        sha256_context sha256;
        PackageDigests result;
        for (;;) {
            // Short reads are fine. A 2.5 MiB package may arrive as 1, 1 and 0.5 MiB, then 0 ends
            // the loop with size 2621440.
            const int64_t got = source(piece.data(), piece.size());
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            md5.Update(piece.data(), static_cast<size_t>(got));
            if (!sha256.update(piece.data(), static_cast<size_t>(got))) {
                return std::nullopt;
            }
            result.size += got;
        }
        md5.Finish();
        result.md5 = hex(md5.Result(), 16);
        const auto sha = sha256.finish();
        if (!sha) {
            return std::nullopt;
        }
        result.sha256 = *sha;
        return result;
    } catch (...) {
        return std::nullopt;
    }
}
