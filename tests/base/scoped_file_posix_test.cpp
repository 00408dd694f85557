// The stream owner: a writer that closes through close_file learns that its data did not reach
// the file, which a plain destructor would have swallowed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../support/temp_dir.h"
#include "scoped_file.h"

namespace {

TEST(ScopedFile, CloseFileTellsWhetherTheDataReachedTheFile) {
    testing_support::TempDir dir;
    const struct {
        const char* name;
        std::string path;
        bool expected;
    } cases[] = {
        {"a file with room", (dir.path() / "written.bin").string(), true},
        {"a device that is always full", "/dev/full", false},  // the buffered bytes fail at the close
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::scoped_file file(std::fopen(c.path.c_str(), "wb"));
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite("data", 1, 4, file.get()), 4u);
        EXPECT_EQ(util::close_file(file), c.expected);
        EXPECT_FALSE(file);  // closed either way
        EXPECT_FALSE(util::close_file(file));
    }
}

}  // namespace
