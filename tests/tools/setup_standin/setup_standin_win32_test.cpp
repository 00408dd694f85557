// The setup-package and product stand-ins, driven with the installer's real command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "file_io.h"
#include "process_win32.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::TempDir;

std::wstring tool(const std::wstring& relative) {
    std::wstring dir = util::utf8_to_wide(AU_TOOLS_DIR);
    for (auto& c : dir) {
        c = c == L'/' ? L'\\' : c;
    }
    return dir + L"\\" + relative;
}

// Starts the command line hidden, waits at most 60 s, returns the exit code (or -1).
long run(std::wstring command_line) {
    return testing_support::run_program(std::move(command_line), 60000, true);
}

std::wstring setup_command(const std::wstring& package, const fs::path& dir, const std::wstring& xid) {
    return L"\"" + package + L"\" /verysilent /LANG=en \"/dir=" + dir.wstring() + L"\" xid=" + xid;
}

std::string progress_of(const fs::path& dir) {
    return read_all(dir / "InstallProgress.log");
}

TEST(SetupStandin, InstallsProductAndReportsHundred) {
    TempDir dir;
    const fs::path target = dir.path() / "Savrana (1)";
    ASSERT_EQ(run(setup_command(tool(L"setup_standin\\PELIODataRecovery_WinSetup_cn.exe"), target, L"ab-12")), 0);
    EXPECT_EQ(progress_of(target), "100\r\n");
    ASSERT_TRUE(fs::exists(target / "SV.exe"));
    const std::string record = read_all(target / "setup-standin.log");
    EXPECT_NE(record.find("lang=en\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("xid=ab-12\r\n"), std::string::npos) << record;

    // The installed product records its start beside itself.
    ASSERT_EQ(run(L"\"" + (target / "SV.exe").wstring() + L"\""), 0);
    EXPECT_NE(read_all(target / "SV-started.log").find("SV.exe"), std::string::npos);
}

struct FailureCase {
    const wchar_t* program;
    long exit_code;
    const char* progress;
};

TEST(SetupStandin, FailureModesStopWhereTheySay) {
    const FailureCase cases[] = {
        {L"setup_standin_fail40.exe", 1, "40\r\n"},
        {L"setup_standin_stop99.exe", 0, "99\r\n"},
        {L"setup_standin_crash.exe", static_cast<long>(0xC0000005), "40\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path target = dir.path() / "Savrana";
        EXPECT_EQ(run(setup_command(tool(std::wstring(L"setup_standin\\") + c.program), target, L"")), c.exit_code)
            << util::wide_to_utf8(c.program);
        EXPECT_EQ(progress_of(target), c.progress);
        EXPECT_FALSE(fs::exists(target / "SV.exe"));
    }
}

TEST(SetupStandin, RefusesToRunWithoutSilentSwitchOrFolder) {
    const std::wstring package = L"\"" + tool(L"setup_standin\\PELIODataRecovery_WinSetup_cn.exe") + L"\"";
    EXPECT_EQ(run(package + L" /LANG=en"), 2);
    EXPECT_EQ(run(package + L" /verysilent /LANG=en"), 2);
}

}  // namespace
