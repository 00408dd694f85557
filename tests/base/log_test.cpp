// The program's log: what a line looks like, what it never shows, how the files stay bounded
// and keep the previous run, and that no link planted at a log file's name is written through.
#include "log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "../support/temp_dir.h"

namespace {

using testing_support::read_all;
using testing_support::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> lines;
    const std::string text = read_all(p);
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

// "2026-12-21 07:00:23.123 [1234] text" -> text, or "" when the line has no stamp.
std::string text_of(const std::string& line, unsigned long* thread = nullptr) {
    static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] (.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, stamped)) {
        return "";
    }
    if (thread) {
        *thread = std::stoul(m[1]);
    }
    return m[2];
}

// Each test opens and closes the one sink of the process.
class ProgramLog : public ::testing::Test {
protected:
    void TearDown() override { base::close_program_log(); }
    fs::path file(const wchar_t* name) const { return dir_.path() / "logs" / fs::path(name); }
    std::wstring folder() const { return dir_.wide("logs"); }
    TempDir dir_;
};

TEST(LogLine, StampThenTextThenCrLf) {
    const base::log_stamp stamp{2026, 1, 2, 3, 4, 5, 6, 789};
    EXPECT_EQ(base::format_log_line(stamp, "Request Error: status_code: 404"),
              "2026-01-02 03:04:05.006 [789] Request Error: status_code: 404\r\n");
}

TEST(LogLine, NoSecretShown) {
    const std::vector<std::string> secrets = {"e2e_7", "0123456789abcdef", "ab"};
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {R"("C:\AutoUpdate" -submit "[{\"xid\":\"e2e_7\",\"u\":\"0123456789abcdef\"}]")",
         R"("C:\AutoUpdate" -submit "[{\"xid\":\"e2***\",\"u\":\"01***\"}]")"},
        {"proxy http://alice:s3cret@proxy.example:8080 refused", "proxy http://***@proxy.example:8080 refused"},
        {"CONNECT via bob:pw@10.0.0.1:3128", "CONNECT via ***@10.0.0.1:3128"},
        {"Proxy-Authorization: Basic YWxpY2U6czNjcmV0", "Proxy-Authorization: ***"},
        {"authorization: Negotiate abc", "authorization: ***"},
        // An address without a password, and a value shorter than a secret can be, stay.
        {"sent to https://user@host/x and ab", "sent to https://user@host/x and ab"},
        {"e2e_7e2e_7", "e2***e2***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::mask_secrets(c.line, secrets), c.shown) << c.line;
    }
}

TEST_F(ProgramLog, WholeLinesOfEachThreadWithItsOwnId) {
    ASSERT_TRUE(base::open_program_log(folder()));
    base::add_log_secret("tracking-42");
    base::log_text("Request Error: status_code: 404, ");
    unsigned long other = 0;
    std::thread([&] {
        base::log_text("Filesystem Error: disk full for tracking-42\nsecond ");
        base::log_text("line\n");
    }).join();
    base::log_text("error_code: 3 \n");
    base::log_line("closing");
    base::log_text("cut short");
    base::close_program_log();
    base::log_line("after the close");

    const auto lines = lines_of(file(base::kLogFileName));
    ASSERT_EQ(lines.size(), 5u);
    unsigned long first = 0;
    EXPECT_EQ(text_of(lines[0], &other), "Filesystem Error: disk full for tr***");
    EXPECT_EQ(text_of(lines[1]), "second line");
    EXPECT_EQ(text_of(lines[2], &first), "Request Error: status_code: 404, error_code: 3 ");
    EXPECT_NE(first, other);
    EXPECT_EQ(text_of(lines[3]), "closing");
    EXPECT_EQ(text_of(lines[4]), "cut short");
}

TEST_F(ProgramLog, BoundedAndThePreviousRunKept) {
    constexpr uint64_t kLimit = 4096;
    ASSERT_TRUE(base::open_program_log(folder(), kLimit));
    for (int i = 0; i < 500; ++i) {
        base::log_line("first run line " + std::to_string(i));
    }
    base::close_program_log();
    EXPECT_LE(fs::file_size(file(base::kLogFileName)), kLimit);
    EXPECT_LE(fs::file_size(file(base::kEarlierLogFileName)), kLimit);
    EXPECT_GT(fs::file_size(file(base::kEarlierLogFileName)), kLimit / 2);
    EXPECT_EQ(text_of(lines_of(file(base::kLogFileName)).back()), "first run line 499");

    ASSERT_TRUE(base::open_program_log(folder(), kLimit));
    base::log_line("second run");
    base::close_program_log();
    EXPECT_EQ(text_of(lines_of(file(base::kPreviousLogFileName)).back()), "first run line 499");
    EXPECT_FALSE(fs::exists(file(base::kEarlierLogFileName))) << "the first run's earlier part outlived it";
    const auto now = lines_of(file(base::kLogFileName));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(text_of(now[0]), "second run");
}

#ifndef _WIN32
// Links as a user makes them on Linux; the Windows build is linked without them.
// Someone who could write to the folder before plants links at each name the log uses; the log
// replaces the links and never writes to what they name.
TEST_F(ProgramLog, PlantedLinksAreNotWrittenThrough) {
    fs::create_directories(folder());
    const fs::path victim = dir_.write("victim.txt", "precious");
    for (const wchar_t* name : {base::kLogFileName, base::kEarlierLogFileName, base::kPreviousLogFileName}) {
        fs::create_symlink(victim, file(name));
    }
    ASSERT_TRUE(base::open_program_log(folder(), 256));
    for (int i = 0; i < 40; ++i) {
        base::log_line("line " + std::to_string(i));
    }
    base::close_program_log();
    EXPECT_EQ(read_all(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(file(base::kLogFileName)));
    EXPECT_FALSE(fs::is_symlink(file(base::kEarlierLogFileName)));
    EXPECT_EQ(text_of(lines_of(file(base::kLogFileName)).back()), "line 39");
}

TEST_F(ProgramLog, NoLogInAFolderThatIsALink) {
    fs::create_directories(dir_.path() / "elsewhere");
    fs::create_directory_symlink(dir_.path() / "elsewhere", dir_.path() / "logs");
    EXPECT_FALSE(base::open_program_log(folder()));
    base::log_line("nowhere");
    EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
}
#endif

}  // namespace
