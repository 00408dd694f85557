#include <gtest/gtest.h>

#include <climits>

#include "system_probes.h"
#include "temp_dir.h"

namespace {

using testing_support::TempDir;

struct ProgressCase {
    const char* log;
    int value;
};

// What stream extraction of an int makes of the package's log.
const ProgressCase progress_cases[] = {
    {"  57\r\n", 57},
    {"100", 100},
    {"\t\n\v\f\r 99 100", 99},  // every classic white space skipped; only the first integer
    {"+42", 42},
    {"-3", -3},
    {"0", 0},
    {"007x", 7},  // digits end the number
    {"", 0},
    {"   ", 0},
    {"abc", 0},
    {"-", 0},
    {"+ 5", 0},  // no white space after the sign
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"2147483648", 0},  // does not fit: extraction fails
    {"99999999999999999999", 0},
    {"\xef\xbb\xbf"
     "50",
     0},  // a UTF-8 mark is not white space
};

TEST(ParseInstallProgress, ReadsTheFirstIntegerLikeStreamExtraction) {
    for (const auto& c : progress_cases) {
        EXPECT_EQ(probe_rules::ParseInstallProgress(c.log), c.value) << '"' << c.log << '"';
    }
}

TEST(ReadInstallProgress, ReadsTheLogInTheFolder) {
    TempDir dir;
    for (const auto& c : progress_cases) {
        dir.write("InstallProgress.log", c.log);
        EXPECT_EQ(ReadInstallProgress(dir.wide()), c.value) << '"' << c.log << '"';
    }
}

TEST(ReadInstallProgress, MissingLogOrFolderReadsZero) {
    TempDir dir;
    EXPECT_EQ(ReadInstallProgress(dir.wide()), 0);
    EXPECT_EQ(ReadInstallProgress(dir.wide("no-such-folder")), 0);
    dir.write("installprogress.txt", "57");  // another name is not the log
    EXPECT_EQ(ReadInstallProgress(dir.wide()), 0);
}

}  // namespace
