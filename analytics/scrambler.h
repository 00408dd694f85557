// The cache file's scrambler: a 3-byte repeating XOR keyed by a CRC-32C of a phrase. It keeps
// the cache unreadable at a glance; it is not encryption and protects no secret.
#pragma once

#include <cstddef>
#include <cstdint>

// Every program that reads or writes the cache (the installer and the analytics agent)
// scrambles with this phrase.
constexpr char kCacheKeyPhrase[] = "Sv0F-Ana9";
static_assert(sizeof(kCacheKeyPhrase) == 10, "the key phrase has nine characters");

// CRC-32C (Castagnoli, reflected) of bytes, register starting at crc, not complemented.
uint32_t Crc32cUpdate(uint32_t crc, const void* data, size_t length);

class CMyEncrypt {
public:
    CMyEncrypt();
    virtual ~CMyEncrypt() = default;

    virtual bool SetKey(const void* phrase, size_t length);
    virtual bool Encrypt(const void* input, size_t length, void* output, size_t capacity);
    virtual bool Decrypt(const void* input, size_t length, void* output, size_t capacity);
    virtual bool EncryptBounded(const void* input, size_t length, void* output, size_t capacity);
    virtual bool DecryptBounded(const void* input, size_t length, void* output, size_t capacity);
    // Input and output may be the same buffer.
    virtual void Transform(const void* input, size_t length, void* output);

    uint32_t key() const { return key_; }

private:
    uint32_t key_ = 0;
};
