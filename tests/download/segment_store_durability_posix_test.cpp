// The order in which a save reaches the disk, seen from outside the process: a child saves its
// progress under strace, and the system calls it made show the temporary file's data flushed
// before the side file that claims it is written and given its name, and the folder flushed
// after the name changed. A power loss can then never leave a record that calls zeros written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "segment_store_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* child_variable = "AU_SAVE_ORDER_TARGET";
constexpr const char* strace_path = "/usr/bin/strace";
constexpr int64_t kBlock = 65536;
constexpr int64_t kTotal = 4 * kBlock;

// Runs only as the child of SaveOrder: two rounds of one written segment and one save, then an
// exit without closing (the close flushes too, which would hide a missing flush).
TEST(SaveOrderChild, WriteAndSaveTwice) {
    const char* target = std::getenv(child_variable);
    if (!target) {
        GTEST_SKIP() << "the child of SaveOrder";
    }
    util::segment_store store;
    std::error_code error;
    ASSERT_TRUE(store.set_size(kTotal, kBlock));
    ASSERT_TRUE(store.open(util::utf8_to_wide(target), error)) << error.message();
    for (int round = 0; round < 2; ++round) {
        util::segment seg;
        ASSERT_TRUE(store.take(seg));
        store_test::write_part(store, seg, seg.size());
        ASSERT_TRUE(store.release(seg));
        ASSERT_TRUE(store.save_progress(error)) << error.message();
    }
    std::_Exit(0);
}

// One letter per traced call that matters: D the temporary file's data flushed, S the staging
// file flushed, R the staging file renamed to the side file, F the folder flushed.
std::string events(const std::string& log, const fs::path& folder, const fs::path& target) {
    const std::regex flush(R"((?:fsync|fdatasync)\(\d+<([^>]*)>\)\s*=\s*0)");
    const std::regex quoted(R"re("([^"]*)")re");
    const std::string temp = target.string() + ".temp";
    const std::string staging = target.string() + ".meta.temp";
    const std::string side = target.string() + ".meta";
    std::string out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, flush)) {
            const std::string path = m[1];
            if (path == target.string() + ".meta.spare") {
                continue;  // the room kept for the side file: zeros, made once, claiming nothing
            }
            out += path == temp ? "D" : path == staging ? "S" : path == folder.string() ? "F" : "?";
        } else if (line.find("rename") != std::string::npos && line.find("= 0") != std::string::npos) {
            std::string last;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted); it != std::sregex_iterator(); ++it) {
                last = (*it)[1];
            }
            out += last == side ? "R" : "?";
        }
    }
    return out;
}

TEST(SaveOrder, DataThenRecordThenNameThenFolder) {
    if (::access(strace_path, X_OK) != 0) {
        GTEST_SKIP() << "needs " << strace_path;
    }
    TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    const fs::path target = folder / "out.bin";
    const fs::path log = folder / "trace.log";
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv(child_variable, target.c_str(), 1);
        ::execl(strace_path, "strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o",
                log.c_str(), self, "--gtest_filter=SaveOrderChild.*", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string trace = testing_support::read_all(log);
    EXPECT_EQ(events(trace, folder, target), "DSRFDSRF") << trace;
}

}  // namespace
