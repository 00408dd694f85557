/*
 * Derives a 32-bit key from a phrase and XORs buffers with its low three bytes. The constructor
 * sets the key from kCacheKeyPhrase, and a later SetKey replaces it. Encrypt and Decrypt both end
 * in Transform, because applying the same XOR twice restores the input.
 */
#include "scrambler.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeCrc32cTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            // 0x82F63B78 is the bit-reversed Castagnoli polynomial, which matches the right shift:
            // the lowest bit leaves first.
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

}  // namespace

uint32_t Crc32cUpdate(uint32_t crc, const void* data, size_t length) {
    static const std::array<uint32_t, 256> table = MakeCrc32cTable();
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

CMyEncrypt::CMyEncrypt() {
    // The size less one leaves out the terminating NUL, so nine bytes are hashed. Counting it
    // would change the key.
    CMyEncrypt::SetKey(kCacheKeyPhrase, sizeof(kCacheKeyPhrase) - 1);
}

// The register starts at 0, not at all ones as in the usual CRC-32C: the key of existing
// caches depends on it.
bool CMyEncrypt::SetKey(const void* phrase, size_t length) {
    key_ = ~Crc32cUpdate(0, phrase, length);
    return true;
}

bool CMyEncrypt::Encrypt(const void* input, size_t length, void* output, size_t capacity) {
    return EncryptBounded(input, length, output, capacity);
}

bool CMyEncrypt::Decrypt(const void* input, size_t length, void* output, size_t capacity) {
    return DecryptBounded(input, length, output, capacity);
}

bool CMyEncrypt::EncryptBounded(const void* input, size_t length, void* output, size_t capacity) {
    // Tested before anything is written, so a refused call leaves output untouched.
    if (capacity < length) {
        return false;
    }
    Transform(input, length, output);
    return true;
}

bool CMyEncrypt::DecryptBounded(const void* input, size_t length, void* output, size_t capacity) {
    return EncryptBounded(input, length, output, capacity);
}

void CMyEncrypt::Transform(const void* input, size_t length, void* output) {
    // The top byte of key_ takes no part: a key_ of 0x11223344 gives the bytes 0x44, 0x33, 0x22.
    const unsigned char key[3] = {static_cast<unsigned char>(key_), static_cast<unsigned char>(key_ >> 8),
                                  static_cast<unsigned char>(key_ >> 16)};
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    for (size_t i = 0; i < length; ++i) {
        // The key position restarts at 0 on each call, so data handled in pieces must be split at
        // multiples of three bytes to match a single pass.
        out[i] = static_cast<unsigned char>(in[i] ^ key[i % 3]);
    }
}
