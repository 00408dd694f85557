// Owners of the wolfCrypt objects used here, so that every early return frees what was set up.
#pragma once

// wolfSSL's build options must come before any of its headers.
#include <wolfssl/options.h>
#include <wolfssl/wolfcrypt/aes.h>
#include <wolfssl/wolfcrypt/random.h>
#include <wolfssl/wolfcrypt/rsa.h>
#include <wolfssl/wolfcrypt/sha256.h>

#include <string>

#include "cng_blob.h"

namespace config::wolf {

class rsa_key {
public:
    rsa_key() : ok_(wc_InitRsaKey(&key_, nullptr) == 0) {}
    ~rsa_key() {
        if (ok_) {
            wc_FreeRsaKey(&key_);
        }
    }
    rsa_key(const rsa_key&) = delete;
    rsa_key& operator=(const rsa_key&) = delete;

    bool ok() const { return ok_; }
    RsaKey* get() { return &key_; }

private:
    RsaKey key_{};
    bool ok_;
};

class rng {
public:
    rng() : ok_(wc_InitRng(&rng_) == 0) {}
    ~rng() {
        if (ok_) {
            wc_FreeRng(&rng_);
        }
    }
    rng(const rng&) = delete;
    rng& operator=(const rng&) = delete;

    bool ok() const { return ok_; }
    WC_RNG* get() { return &rng_; }

private:
    WC_RNG rng_{};
    bool ok_;
};

class aes {
public:
    aes() : ok_(wc_AesInit(&aes_, nullptr, INVALID_DEVID) == 0) {}
    ~aes() {
        if (ok_) {
            wc_AesFree(&aes_);
        }
    }
    aes(const aes&) = delete;
    aes& operator=(const aes&) = delete;

    bool ok() const { return ok_; }
    Aes* get() { return &aes_; }

private:
    Aes aes_{};
    bool ok_;
};

class sha256 {
public:
    sha256() : ok_(wc_InitSha256(&sha_) == 0) {}
    ~sha256() {
        if (ok_) {
            wc_Sha256Free(&sha_);
        }
    }
    sha256(const sha256&) = delete;
    sha256& operator=(const sha256&) = delete;

    bool ok() const { return ok_; }
    wc_Sha256* get() { return &sha_; }

private:
    wc_Sha256 sha_{};
    bool ok_;
};

// Loads the key's public half, or all of it when it has the private parts.
bool import_public(const rsa_key_parts& parts, rsa_key& key);
bool import_private(const rsa_key_parts& parts, rsa_key& key);

// SHA-256 of the bytes; false when wolfCrypt fails.
bool sha256_of(const void* data, size_t size, std::string& digest);

}  // namespace config::wolf
