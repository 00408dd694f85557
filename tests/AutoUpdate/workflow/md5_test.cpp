#include "md5.h"

#include <gtest/gtest.h>

#include <cstring>

#include "file_io.h"
#include "temp_dir.h"

namespace {

using testing_support::TempDir;

struct DigestCase {
    const char* input;
    const char* digest;
};

// The test suite printed in RFC 1321, appendix A.5.
const DigestCase rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(FileDigestHex, Rfc1321SuiteFromFiles) {
    TempDir dir;
    for (const auto& c : rfc1321) {
        dir.write("in", c.input);
        EXPECT_EQ(FileDigestHex(dir.wide("in")).value_or("<none>"), c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5Digest, SplitUpdatesAcrossBlockBoundariesMatchOneUpdate) {
    const std::string data(1000, 'q');
    Md5Digest whole;
    whole.Update(data.data(), data.size());
    whole.Finish();
    // MD5 works on 64-byte blocks: a first part of 63 leaves one byte to complete the block, 64
    // leaves nothing over, and 65 carries one byte into the second Update.
    for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        Md5Digest parts;
        parts.Update(data.data(), split);
        parts.Update(data.data() + split, data.size() - split);
        parts.Finish();
        EXPECT_EQ(0, std::memcmp(whole.Result(), parts.Result(), 16)) << split;
    }
}

TEST(FileDigestHex, PaddingLengthsAroundTheBlockEdge) {
    // Lengths where the padding needs one block or two; digests from an independent tool.
    struct Case {
        // The padding is a 0x80 byte and an 8-byte length: 55 + 1 + 8 fills one block exactly,
        // while at 56 the length spills into a second.
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {64, "014842d480b571495a4a0363793f7367"},
        {1024, "c9a34cfc85d982698c6ac89f76071abd"},  // exactly one read piece, then an empty read
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.write("in", std::string(c.length, 'a'));
        EXPECT_EQ(FileDigestHex(dir.wide("in")).value_or("<none>"), c.digest) << c.length;
    }
}

TEST(FileDigestHex, MissingFileOrFolderGivesNothing) {
    TempDir dir;
    EXPECT_FALSE(FileDigestHex(dir.wide("missing.exe")).has_value());
    EXPECT_FALSE(FileDigestHex(dir.wide("no/such/file")).has_value());
}

TEST(FileDigestHex, ChinesePath) {
    TempDir dir;
    const std::wstring name = dir.wide() + L"/安装包.exe";
    {
        std::FILE* f = util::file_fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("abc", f);
        // Closed before the digest is taken, so that the buffered bytes are in the file.
        std::fclose(f);
    }
    EXPECT_EQ(FileDigestHex(name).value_or("<none>"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
