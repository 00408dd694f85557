#include "scrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Crc32c, StandardCheckValue) {
    // The usual CRC-32C (all-ones start, complemented) of "123456789" is 0xE3069283.
    EXPECT_EQ(~Crc32cUpdate(0xFFFFFFFFu, "123456789", 9), 0xE3069283u);
}

TEST(CMyEncrypt, KeyIsTheComplementedZeroStartCrcOfThePhrase) {
    CMyEncrypt e;
    EXPECT_EQ(e.key(), ~Crc32cUpdate(0, kCacheKeyPhrase, 9));
    e.SetKey("123456789", 9);
    EXPECT_EQ(e.key(), ~Crc32cUpdate(0, "123456789", 9));
    EXPECT_NE(e.key(), 0xE3069283u) << "the register starts at 0, not at all ones";
}

// Known answers computed by tests/analytics/scrambler_vectors.py from the written algorithm,
// not by this code: a changed key phrase or CRC variant breaks every other program that
// shares the cache, and must fail here.
TEST(CMyEncrypt, KnownAnswerVectors) {
    CMyEncrypt e;
    EXPECT_EQ(e.key(), 0xC021356Au);
    e.SetKey("123456789", 9);
    EXPECT_EQ(e.key(), 0xA71C05DFu);

    CMyEncrypt cache;
    const std::string text = "{\"k\":1}\n";
    const unsigned char expected[] = {0x11, 0x17, 0x4a, 0x48, 0x0f, 0x10, 0x17, 0x3f};
    std::string out(text.size(), '\0');
    ASSERT_TRUE(cache.Encrypt(text.data(), text.size(), out.data(), out.size()));
    EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(CMyEncrypt, ThreeByteRepeatingXorThatUndoesItself) {
    CMyEncrypt e;
    const uint32_t k = e.key();
    const std::string in = "{\"l\":6,\"n\":8}\n";
    std::string out(in.size(), '\0');
    ASSERT_TRUE(e.Encrypt(in.data(), in.size(), out.data(), out.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char key = static_cast<unsigned char>(k >> (8 * (i % 3)));
        EXPECT_EQ(static_cast<unsigned char>(out[i]), static_cast<unsigned char>(in[i]) ^ key) << i;
    }
    EXPECT_EQ(static_cast<unsigned char>(out[3]) ^ static_cast<unsigned char>(in[3]), k & 0xFF)
        << "byte 3 takes key byte 0 again; the key word's fourth byte is unused";

    std::string back(in.size(), '\0');
    ASSERT_TRUE(e.Decrypt(out.data(), out.size(), back.data(), back.size()));
    EXPECT_EQ(back, in);

    std::string inPlace = in;
    e.Transform(inPlace.data(), inPlace.size(), inPlace.data());
    EXPECT_EQ(inPlace, out);
}

TEST(CMyEncrypt, RefusesAnOutputThatIsTooSmall) {
    CMyEncrypt e;
    char out[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(e.EncryptBounded("12345", 5, out, sizeof out));
    EXPECT_FALSE(e.DecryptBounded("12345", 5, out, sizeof out));
    EXPECT_EQ(std::memcmp(out, "abcd", 4), 0) << "nothing written";
    EXPECT_TRUE(e.Encrypt("1234", 4, out, sizeof out));
}

}  // namespace
