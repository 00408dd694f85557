// The byte order of every file format of ours: least significant byte first, whatever the
// machine's order, and every bit of the value kept.
#include "little_endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LittleEndian, ThirtyTwoBitValuesAndTheirBytes) {
    const struct {
        uint32_t value;
        unsigned char bytes[4];
    } cases[] = {
        {0u, {0x00, 0x00, 0x00, 0x00}},
        {1u, {0x01, 0x00, 0x00, 0x00}},
        {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
        {0x80000000u, {0x00, 0x00, 0x00, 0x80}},  // the top bit survives a char's sign
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(util::load_le32(c.bytes), c.value);
        unsigned char stored[4] = {};
        util::store_le32(stored, c.value);
        EXPECT_EQ(std::memcmp(stored, c.bytes, 4), 0);
        std::string appended = "x";
        util::append_le32(appended, c.value);
        EXPECT_EQ(appended, "x" + std::string(reinterpret_cast<const char*>(c.bytes), 4));
    }
}

TEST(LittleEndian, SixtyFourBitValuesAndTheirBytes) {
    const struct {
        uint64_t value;
        unsigned char bytes[8];
    } cases[] = {
        {0x0102030405060708ull, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {0x00000001FFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}},  // past 4 GiB
        {0xFFFFFFFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(util::load_le64(c.bytes), c.value);
        unsigned char stored[8] = {};
        util::store_le64(stored, c.value);
        EXPECT_EQ(std::memcmp(stored, c.bytes, 8), 0);
        std::string appended;
        util::append_le64(appended, c.value);
        EXPECT_EQ(appended, std::string(reinterpret_cast<const char*>(c.bytes), 8));
    }
}

// Loads read from any address: the formats' fields stand at offsets of no particular alignment.
TEST(LittleEndian, UnalignedFields) {
    const unsigned char buffer[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(util::load_le32(buffer + 1), 0x12345678u);
    EXPECT_EQ(util::load_le64(buffer + 5), 0x0102030405060708ull);
}

}  // namespace
