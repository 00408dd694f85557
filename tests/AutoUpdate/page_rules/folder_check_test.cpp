// The home page's folder check: the write probe and the free space it needs.
#include "folder_check.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderCheck, NeedsTheWriteProbeAndThreeHundredMebibytes) {
    EXPECT_TRUE(FolderPasses(true, 314572800));
    EXPECT_FALSE(FolderPasses(true, 314572799));
    EXPECT_FALSE(FolderPasses(false, 1ull << 40));
    EXPECT_FALSE(FolderPasses(true, std::nullopt));
}

}  // namespace
