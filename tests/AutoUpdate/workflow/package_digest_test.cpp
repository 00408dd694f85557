// MD5 and SHA-256 of the package in one pass: the standard test vectors through a stream,
// a file held the way the workflow holds it (read from its first byte whatever the handle's
// position), and a read error that gives nothing.
#include "package_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "held_package.h"
#include "install_workflow.h"
#include "temp_dir.h"

namespace {

DigestSource from(const std::string& bytes, size_t piece = SIZE_MAX) {
    auto at = std::make_shared<size_t>(0);
    return [bytes, piece, at](void* buffer, size_t capacity) -> int64_t {
        const size_t n = std::min({capacity, piece, bytes.size() - *at});
        std::memcpy(buffer, bytes.data() + *at, n);
        *at += n;
        return static_cast<int64_t>(n);
    };
}

TEST(PackageDigest, StandardVectors) {
    struct Case {
        std::string input, md5, sha256;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {size_t(1), size_t(63), size_t(SIZE_MAX)}) {
            if (piece == 1 && c.input.size() > 1000) {
                continue;
            }
            const auto d = DigestAll(from(c.input, piece));
            ASSERT_TRUE(d);
            EXPECT_EQ(d->md5, c.md5);
            EXPECT_EQ(d->sha256, c.sha256);
            EXPECT_EQ(d->size, static_cast<int64_t>(c.input.size()));
        }
    }
}

TEST(PackageDigest, AReadErrorGivesNothing) {
    int calls = 0;
    EXPECT_FALSE(DigestAll([&](void*, size_t capacity) -> int64_t { return ++calls < 3 ? int64_t(capacity) : -1; }));
    EXPECT_FALSE(HashHeldPackage(nullptr));
}

TEST(PackageDigest, HeldFileIsReadWholeThroughItsHandle) {
    testing_support::TempDir dir;
    const std::filesystem::path file = dir.path() / "package.exe";
    std::ofstream(file, std::ios::binary) << "abc";
    const auto hold = WorkflowEnvironment().holdPackage(file.wstring());
    ASSERT_TRUE(hold);
    for (int round = 0; round < 2; ++round) {  // the second starts where the first left the handle
        const auto d = HashHeldPackage(hold.get());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(d->size, 3);
    }
}

}  // namespace
