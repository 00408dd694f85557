// What a Windows program prints reaches its log through the C runtime's own calls (this
// program is linked as AutoUpdate.exe is), on the printing thread, and nothing else does.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "log.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;

// A folder of this test's own under the machine's application-data folder, where the installer
// keeps its log (and where users may create folders).
fs::path app_data_folder(const std::string& name) {
    wchar_t common[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    return fs::path(common) / (name + "-" + std::to_string(GetCurrentProcessId()));
}

TEST(LogCapture, EveryWayOfPrintingReachesTheLog) {
    const fs::path root = app_data_folder("au-log-capture");
    const fs::path folder = root / "Logs";
    ASSERT_TRUE(base::open_program_log(folder.wstring()));
    std::printf("Request Error: status_code: %d, error_code: %d, error_message: %s \n", 404, 22, "HTTP 404");
    std::thread([] { std::printf("Commit\n"); }).join();
    std::puts("wait");
    std::fputs("lock\n", stdout);
    std::printf("Failed to open cachefile, code %d", 13);
    std::fwrite("\n", 1, 1, stdout);
    std::fprintf(stderr, "not for the log\n");
    base::close_program_log();

    const std::string log = read_all(folder / base::kLogFileName);
    for (const char* line : {"] Request Error: status_code: 404, error_code: 22, error_message: HTTP 404 \r\n",
                             "] Commit\r\n", "] wait\r\n", "] lock\r\n", "] Failed to open cachefile, code 13\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " not in:\n" << log;
    }
    EXPECT_EQ(log.find("not for the log"), std::string::npos);

    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
