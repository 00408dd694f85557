/*
 * Checks how raw numbers become engine errors: how a code prints and compares, which engine code a
 * failed file operation's system code turns into, and how text passes between wide strings and
 * UTF-8. Tables drive the plain mappings. System code 112 has tests of its own because its result
 * also depends on the volume behind the path, its kind first and then its free space. The tests
 * share no state, so they can run in any order.
 */
#include "error.h"

#include <gtest/gtest.h>

#include "file_errors.h"
#include "file_io.h"

namespace {

struct MessageCase {
    int value;
    const char* text;
};

TEST(ErrorCategory, MessagesAreSucceedOrEightHexDigits) {
    // The value prints as 32 unsigned bits padded to eight digits: 43 is 0x2b and gives 0000002b,
    // and -1 gives ffffffff without a sign.
    const MessageCase cases[] = {
        {0, "Succeed"},
        {3, "Error: 0x00000003"},
        {43, "Error: 0x0000002b"},
        {161, "Error: 0x000000a1"},
        {-1, "Error: 0xffffffff"},
        {0x12345678, "Error: 0x12345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::make_error(c.value).message(), c.text) << c.value;
    }
}

TEST(ErrorCategory, IsOneNamedInstance) {
    const auto a = util::make_error(util::engine_error::cancelled);
    const auto b = util::make_error(43);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a.category().name(), "Error");
    EXPECT_EQ(&a.category(), &util::error_category());
    EXPECT_FALSE(util::make_error(0));
    // Equality of error codes compares value and category, so engine code 2 stays distinct from
    // system error 2.
    EXPECT_NE(util::make_error(2), std::error_code(2, std::system_category()));
}

struct MapCase {
    int32_t system_code;
    int engine_code;
};

TEST(MapFileError, TableOfSystemCodes) {
    // 0x20000005 ends in 5 yet gives 81, not the 98 of code 5: the whole value is looked up, not
    // its low part.
    const MapCase cases[] = {
        {0, 81},    {2, 97},  {3, 97},   {5, 98}, {123, 99}, {34, 84},         {433, 84},
        {1006, 84}, {87, 81}, {183, 81}, {6, 81}, {17, 81},  {0x20000005, 81},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::map_file_error(c.system_code, L"x").value(), c.engine_code) << c.system_code;
        EXPECT_EQ(&util::map_file_error(c.system_code, L"x").category(), &util::error_category());
    }
}

TEST(MapFileError, DiskFullWithoutPathIsDiskFull) {
    EXPECT_EQ(util::map_file_error(112, L"").value(), 85);
}

TEST(MapFileError, DiskFullOnThisVolumeIsDiskFull) {
    // The test machine's working volume is never FAT (Wine reports NTFS, Linux ext4 or overlay).
    const std::wstring here = L".";
    ASSERT_NE(util::volume_kind(here), util::volume_type::fat);
    ASSERT_NE(util::volume_kind(here), util::volume_type::fat32);
    EXPECT_EQ(util::map_file_error(112, here).value(), 85);
}

// No FAT volume can be mounted on the test machines, so the FAT branch is driven with the
// volume kind given and the real free-space query of the real folder.
TEST(MapDiskFull, FatWithRoomLeftIsFileTooLarge) {
    // The 83 below needs room left on the volume, so the test stops here unless more than 2 MiB
    // are free.
    ASSERT_GT(util::volume_free_bytes(L"."), 2097152);
    EXPECT_EQ(util::map_disk_full(util::volume_type::fat32, L".").value(), 83);
    EXPECT_EQ(util::map_disk_full(util::volume_type::fat, L"./no-such-file.bin").value(), 83);
}

TEST(MapDiskFull, FatWhoseFreeSpaceCannotBeReadIsDiskFull) {
#ifdef _WIN32
    const std::wstring nowhere = L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x\\file.bin";
#else
    const std::wstring nowhere = L"/no/such/folder/file.bin";
#endif
    // -1 marks a failed query, as distinct from a full volume's 0, and the decision then falls
    // back to 85.
    EXPECT_EQ(util::volume_free_bytes(nowhere), -1);
    EXPECT_EQ(util::map_disk_full(util::volume_type::fat32, nowhere).value(), 85);
}

TEST(MapDiskFull, NtfsAndOtherAreDiskFull) {
    EXPECT_EQ(util::map_disk_full(util::volume_type::ntfs, L".").value(), 85);
    EXPECT_EQ(util::map_disk_full(util::volume_type::other, L".").value(), 85);
}

TEST(TextConversion, RoundTripsChineseAndAstralText) {
    const std::wstring text = L"C:\\Program Files (x86)\\Savrana\\安装\U0001F600";
    // Where wchar_t has 16 bits the last character is a surrogate pair, whose halves must join
    // into one four-byte sequence.
    const std::string utf8 = util::wide_to_utf8(text);
    EXPECT_EQ(utf8, "C:\\Program Files (x86)\\Savrana\\\xE5\xAE\x89\xE8\xA3\x85\xF0\x9F\x98\x80");
    EXPECT_EQ(util::utf8_to_wide(utf8), text);
}

TEST(TextConversion, MalformedUtf8BecomesReplacementCharacters) {
    // The literal is split so that b is not read as another digit of the hex escape. C0 and AF get
    // one replacement each, while the cut-off E5 AE gets one in all.
    EXPECT_EQ(util::utf8_to_wide("a\xC0\xAF"
                                 "b"),
              L"a\uFFFD\uFFFDb");
    EXPECT_EQ(util::utf8_to_wide("\xE5\xAE"), L"\uFFFD");
    EXPECT_EQ(util::utf8_to_wide("\xED\xA0\x80"), L"\uFFFD");  // a UTF-16 surrogate, not a character
}

}  // namespace
