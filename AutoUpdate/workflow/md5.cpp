/*
 * Hashes a byte stream in 64-byte blocks and turns a whole file's digest into hexadecimal text.
 * Update counts the bits and keeps an unfinished block in the buffer, Transform folds full blocks
 * into the four state words, and Finish pads through Update before it writes the result bytes. The
 * order is construct, Update as often as needed, Finish once, then Result. FileDigestHex runs that
 * sequence over a file and turns a failure to open or read it, or an exception, into an empty
 * optional.
 */
#include "md5.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "file_io.h"
#include "little_endian.h"
#include "scoped_file.h"

namespace {

// s must stay within 1 to 31, since 0 would shift right by 32, which is undefined; the rounds use
// 4 to 23. For example, rotl(0x80000001, 4) is 0x10 | 0x8 = 0x18.
inline uint32_t rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// The round functions of RFC 1321 in equivalent forms with shorter dependency chains:
// G's two terms never share a bit, so they can be added instead of or-ed.
#define MD5_STEP_F(a, b, c, d, x, s, t) a = b + rotl(a + (d ^ (b & (c ^ d))) + x + t, s)
// Where a bit of d is 1 the sum takes b's bit, where it is 0 it takes c's. Arguments are evaluated
// more than once, so pass plain variables.
#define MD5_STEP_G(a, b, c, d, x, s, t) a = b + rotl(a + x + t + (~d & c) + (d & b), s)
#define MD5_STEP_H(a, b, c, d, x, s, t) a = b + rotl(a + (b ^ c ^ d) + x + t, s)
#define MD5_STEP_I(a, b, c, d, x, s, t) a = b + rotl(a + (c ^ (b | ~d)) + x + t, s)

}  // namespace

Md5Digest::Md5Digest() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

// Reads exactly count * 64 bytes and carries the state from block to block. A count of 0 leaves
// the state as it was, which Update relies on for short input.
void Md5Digest::Transform(const uint8_t* blocks, size_t count) {
    uint32_t a0 = state_[0], b0 = state_[1], c0 = state_[2], d0 = state_[3];
    for (; count > 0; --count, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            // The message words are little-endian by definition, so the load fixes the byte order
            // whatever the machine's own.
            x[i] = util::load_le32(blocks + 4 * i);
        }
        uint32_t a = a0, b = b0, c = c0, d = d0;

        // Each step overwrites only its first argument. Passing the variables as a, d, c, b in
        // turn rotates their roles without moving values, so the order of the lines matters: each
        // step uses the one before.
        MD5_STEP_F(a, b, c, d, x[0], 7, 0xd76aa478);
        MD5_STEP_F(d, a, b, c, x[1], 12, 0xe8c7b756);
        MD5_STEP_F(c, d, a, b, x[2], 17, 0x242070db);
        MD5_STEP_F(b, c, d, a, x[3], 22, 0xc1bdceee);
        MD5_STEP_F(a, b, c, d, x[4], 7, 0xf57c0faf);
        MD5_STEP_F(d, a, b, c, x[5], 12, 0x4787c62a);
        MD5_STEP_F(c, d, a, b, x[6], 17, 0xa8304613);
        MD5_STEP_F(b, c, d, a, x[7], 22, 0xfd469501);
        MD5_STEP_F(a, b, c, d, x[8], 7, 0x698098d8);
        MD5_STEP_F(d, a, b, c, x[9], 12, 0x8b44f7af);
        MD5_STEP_F(c, d, a, b, x[10], 17, 0xffff5bb1);
        MD5_STEP_F(b, c, d, a, x[11], 22, 0x895cd7be);
        MD5_STEP_F(a, b, c, d, x[12], 7, 0x6b901122);
        MD5_STEP_F(d, a, b, c, x[13], 12, 0xfd987193);
        MD5_STEP_F(c, d, a, b, x[14], 17, 0xa679438e);
        MD5_STEP_F(b, c, d, a, x[15], 22, 0x49b40821);

        // Step i of this round, counted from 0, takes word (5 * i + 1) mod 16: 1, 6, 11, 0 and so
        // on.
        MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
        MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
        MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
        MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
        MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
        MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
        MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
        MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
        MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
        MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
        MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
        MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
        MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
        MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
        MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
        MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

        // Here the word is (3 * i + 5) mod 16: 5, 8, 11, 14, 1.
        MD5_STEP_H(a, b, c, d, x[5], 4, 0xfffa3942);
        MD5_STEP_H(d, a, b, c, x[8], 11, 0x8771f681);
        MD5_STEP_H(c, d, a, b, x[11], 16, 0x6d9d6122);
        MD5_STEP_H(b, c, d, a, x[14], 23, 0xfde5380c);
        MD5_STEP_H(a, b, c, d, x[1], 4, 0xa4beea44);
        MD5_STEP_H(d, a, b, c, x[4], 11, 0x4bdecfa9);
        MD5_STEP_H(c, d, a, b, x[7], 16, 0xf6bb4b60);
        MD5_STEP_H(b, c, d, a, x[10], 23, 0xbebfbc70);
        MD5_STEP_H(a, b, c, d, x[13], 4, 0x289b7ec6);
        MD5_STEP_H(d, a, b, c, x[0], 11, 0xeaa127fa);
        MD5_STEP_H(c, d, a, b, x[3], 16, 0xd4ef3085);
        MD5_STEP_H(b, c, d, a, x[6], 23, 0x04881d05);
        MD5_STEP_H(a, b, c, d, x[9], 4, 0xd9d4d039);
        MD5_STEP_H(d, a, b, c, x[12], 11, 0xe6db99e5);
        MD5_STEP_H(c, d, a, b, x[15], 16, 0x1fa27cf8);
        MD5_STEP_H(b, c, d, a, x[2], 23, 0xc4ac5665);

        // Here the word is 7 * i mod 16: 0, 7, 14, 5, 12.
        MD5_STEP_I(a, b, c, d, x[0], 6, 0xf4292244);
        MD5_STEP_I(d, a, b, c, x[7], 10, 0x432aff97);
        MD5_STEP_I(c, d, a, b, x[14], 15, 0xab9423a7);
        MD5_STEP_I(b, c, d, a, x[5], 21, 0xfc93a039);
        MD5_STEP_I(a, b, c, d, x[12], 6, 0x655b59c3);
        MD5_STEP_I(d, a, b, c, x[3], 10, 0x8f0ccc92);
        MD5_STEP_I(c, d, a, b, x[10], 15, 0xffeff47d);
        MD5_STEP_I(b, c, d, a, x[1], 21, 0x85845dd1);
        MD5_STEP_I(a, b, c, d, x[8], 6, 0x6fa87e4f);
        MD5_STEP_I(d, a, b, c, x[15], 10, 0xfe2ce6e0);
        MD5_STEP_I(c, d, a, b, x[6], 15, 0xa3014314);
        MD5_STEP_I(b, c, d, a, x[13], 21, 0x4e0811a1);
        MD5_STEP_I(a, b, c, d, x[4], 6, 0xf7537e82);
        MD5_STEP_I(d, a, b, c, x[11], 10, 0xbd3af235);
        MD5_STEP_I(c, d, a, b, x[2], 15, 0x2ad7d2bb);
        MD5_STEP_I(b, c, d, a, x[9], 21, 0xeb86d391);

        // Adding the block's starting values chains it to the blocks before; the sums wrap modulo
        // 2^32 as the algorithm requires.
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state_[0] = a0;
    state_[1] = b0;
    state_[2] = c0;
    state_[3] = d0;
}

// Accepts pieces of any size; the digest does not depend on how the input is cut. With 60 bytes
// buffered and 100 more given, 4 complete the block, 64 are hashed straight from the input and 32
// stay in the buffer.
void Md5Digest::Update(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The buffer's fill level is not stored but derived from the bit count, so it has to be read
    // before bits_ grows.
    size_t used = static_cast<size_t>((bits_ >> 3) & 63);
    bits_ += static_cast<uint64_t>(length) << 3;
    if (used > 0) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(buffer_ + used, p, take);
        p += take;
        length -= take;
        used += take;
        if (used < 64) {
            return;
        }
        Transform(buffer_, 1);
    }
    // The buffer is empty at this point, so whole blocks are hashed in place without a copy and
    // the tail of 0 to 63 bytes starts at buffer_[0].
    const size_t whole = length / 64;
    Transform(p, whole);
    p += whole * 64;
    length -= whole * 64;
    std::memcpy(buffer_, p, length);
}

// Leaves the digest in result_, which the clearing does not touch. The zeroed state is not MD5's
// starting state, so another message needs a new object.
void Md5Digest::Finish() {
    uint8_t length_le[8];
    // Saved first, because the padding goes through Update too and would be counted in bits_.
    util::store_le64(length_le, bits_);
    // One 0x80 byte, zeros up to 56 mod 64, then the bit count in little-endian order.
    static const uint8_t padding[64] = {0x80};
    const size_t used = static_cast<size_t>((bits_ >> 3) & 63);
    // Leaves 8 bytes of a block for the length. With 10 bytes used, 46 are added; with 60 used, 60
    // are added, filling this block and 56 bytes of another. The most is 64, at 56 used, which is
    // the size of the array.
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length_le, 8);
    for (int i = 0; i < 4; ++i) {
        util::store_le32(result_ + 4 * i, state_[i]);
    }
    std::memset(state_, 0, sizeof state_);
    std::memset(buffer_, 0, sizeof buffer_);
    bits_ = 0;
}

// An empty file is no failure: it gives the digest of zero bytes.
std::optional<std::string> FileDigestHex(const std::wstring& path) {
    try {
        // A large stream buffer keeps the 1024-byte reads from turning into as many system calls.
        // It is declared first so that it outlives the stream that uses it.
        std::unique_ptr<char[]> stream_buffer(new char[1 << 20]);
        util::scoped_file file(util::file_fopen(path, "rb"));
        if (!file) {
            return std::nullopt;
        }
        // setvbuf has to come after the open and before the first read.
        std::setvbuf(file.get(), stream_buffer.get(), _IOFBF, 1 << 20);

        Md5Digest digest;
        uint8_t piece[1024];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) {
            digest.Update(piece, got);
        }
        // fread returns 0 both at the end and on an error; without this check a file read in part
        // would yield a plausible digest.
        if (std::ferror(file.get())) {
            return std::nullopt;
        }
        file.reset();
        digest.Finish();

        static const char hex[] = "0123456789abcdef";
        std::string text(32, '0');
        for (int i = 0; i < 16; ++i) {
            // The high half of the byte comes first: 0x3f becomes "3f".
            text[2 * i] = hex[digest.Result()[i] >> 4];
            text[2 * i + 1] = hex[digest.Result()[i] & 15];
        }
        return text;
    } catch (...) {
        return std::nullopt;
    }
}
