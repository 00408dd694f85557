// Checks that need a Wine prefix of their own: private_prefix.sh runs them in a throw-away copy
// of the test prefix, prepared for the case named by AU_PREFIX_CASE (a Windows version set with
// winecfg and the registry, an uninstall registration of the partition product, or nothing
// else running, for the process names and the single-instance mutex).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "child_process_win32.h"
#include "temp_dir.h"
// windows.h (through the helpers) first: these rely on its types.
#include <shlobj.h>
#include <tlhelp32.h>

#include "file_io.h"
#include "localization.h"
#include "startup_gates.h"
#include "system_probes.h"

namespace {

using system_test::Child;
using system_test::ChildProgram;
using system_test::Event;
using testing_support::TempDir;

// An unset variable becomes an empty string, since a std::string must not be built from a null
// pointer. The empty name is in neither list of known cases, so such a run fails as an unknown
// case.
std::string PrefixCase() {
    const char* value = std::getenv("AU_PREFIX_CASE");
    return value ? value : "";
}

// Refuses to run outside a throw-away prefix: these checks write the registry and the drive.
class PrivatePrefix : public ::testing::Test {
protected:
    // FAIL is a fatal failure, so GoogleTest skips the body of a test whose SetUp ends here.
    void SetUp() override {
        if (!std::getenv("AU_PRIVATE_PREFIX")) {
            FAIL() << "run through tests/AutoUpdate/system/private_prefix.sh, never in a shared prefix";
        }
    }
};

// --- Windows versions -------------------------------------------------------------------

struct VersionCase {
    // Used twice: as the answer expected from the probe itself, and to choose the gate a fresh
    // process must report.
    bool beforeWindows7Sp1;
    bool windows11;
    uint32_t build;           // 0: any Windows 10 build below 22000
    const char* productPart;  // ReadProductName contains it
};

// The product name and the build are checked separately because they can disagree: win11 still
// calls itself Windows 10 Pro and is recognised by build 22631. The server2022 case expects 22000,
// the number the build rule gives for that product name, and therefore counts as Windows 11 too.
const std::map<std::string, VersionCase> version_cases = {
    {"win7sp1", {false, false, 7601, "Windows 7"}},
    {"win10", {false, false, 0, "Windows 10"}},
    {"server2022", {false, true, 22000, "Windows Server 2022"}},
    {"win11", {false, true, 22631, "Windows 10 Pro"}},
    {"win7rtm", {true, false, 7600, "Windows 7"}},
    {"vista", {true, false, 6002, "Vista"}},
};

// Adds nothing to the guard; a type of its own gives these tests their own suite name.
class WindowsVersion : public PrivatePrefix {};

TEST_F(WindowsVersion, ProbesAnswerForThePreparedSystem) {
    const auto found = version_cases.find(PrefixCase());
    ASSERT_NE(found, version_cases.end()) << "unknown case " << PrefixCase();
    const VersionCase& expected = found->second;
    EXPECT_EQ(IsBeforeWindows7Sp1(), expected.beforeWindows7Sp1);
    EXPECT_EQ(IsWindows11(), expected.windows11);
    // The win10 row leaves its build open, so a range is checked instead: 10240, the first Windows
    // 10 release, up to 21999.
    if (expected.build) {
        EXPECT_EQ(ReadBuildNumber(), expected.build);
    } else {
        EXPECT_GE(ReadBuildNumber(), 10240u);
        EXPECT_LT(ReadBuildNumber(), 22000u);
    }
    EXPECT_NE(ReadProductName().find(expected.productPart), std::string::npos) << ReadProductName();
}

// The gates as a fresh process evaluates them; private_prefix.sh starts the installer itself on
// each prepared system and reads its box or window.
TEST_F(WindowsVersion, StartUpGateOfAFreshProcess) {
    // The lookup has to succeed before it is dereferenced; the ASSERT ends the test for a case
    // that is not in the table.
    const auto found = version_cases.find(PrefixCase());
    ASSERT_NE(found, version_cases.end()) << "unknown case " << PrefixCase();
    const StartupGate expected = found->second.beforeWindows7Sp1 ? StartupGate::UnsupportedSystem : StartupGate::Passed;
    Child gate = system_test::Start(ChildProgram(), {L"gate"});
    ASSERT_TRUE(gate);
    // In gate mode the helper exits with the StartupGate value as its exit code, so the two can be
    // compared as numbers.
    EXPECT_EQ(gate.ExitCode(), static_cast<long>(expected));
}

// --- Running programs -------------------------------------------------------------------

class RunningProduct : public PrivatePrefix {
protected:
    // The helper under another name, running until the test ends.
    struct Running {
        // Members are destroyed in reverse order, so the child goes before the events. Start is
        // given the address of stop, which also stays the same when the unique_ptr is returned.
        Event ready, stop;
        Child child;
    };
    std::unique_ptr<Running> StartAs(const std::wstring& name) {
        // A numbered folder for each call keeps the copies apart. SV.exe and SV.EXE would be the
        // same file in one folder, and copy_file fails when its target exists.
        const auto folder = dir.path() / std::to_wstring(++folders);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ChildProgram(), folder / name);
        auto running = std::make_unique<Running>();
        running->child =
            system_test::Start(folder / name, {L"hold", running->ready.name(), running->stop.name()}, &running->stop);
        // The helper signals ready once it is running, so a later process search can find it.
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // the test goes on.
        if (!running->child || !running->ready.WaitOrExit(running->child.handle())) {
            ADD_FAILURE() << "the helper did not start as " << util::wide_to_utf8(name);
        }
        return running;
    }

    // Which of two processes comes later in a process snapshot of our own.
    static HANDLE LaterInSnapshot(HANDLE a, HANDLE b) {
        // Processes are matched by id, because both handles belong to copies of the same helper.
        const DWORD ids[] = {GetProcessId(a), GetProcessId(b)};
        HANDLE later = nullptr;
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the structure's size is filled in first.
        entry.dwSize = sizeof entry;
        // The walk does not stop at the first match: each hit overwrites the last, so the process
        // listed later remains. If neither is listed the result is null.
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ProcessID == ids[0]) {
                later = a;
            } else if (entry.th32ProcessID == ids[1]) {
                later = b;
            }
        }
        CloseHandle(snapshot);
        return later;
    }

    // The Running objects are locals of the test body and end before this fixture member is
    // destroyed. Windows would refuse to delete a program file that is still running.
    TempDir dir;
    int folders = 0;
};

// The baseline for the tests below: 0 means that no watched program was found, so a 1 or 2 there
// comes from the helper they started.
TEST_F(RunningProduct, NothingWatchedRunsInAFreshSystem) {
    EXPECT_EQ(FindRunningProduct(), 0);
}

// The number is the program's position in the watched list, 1 for the setup package and 2 for
// SV.exe. SV.EXE still gives 2, but sv.exe gives 0 because its first letter differs.
TEST_F(RunningProduct, NamesCountWithAnExactFirstLetter) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"SV.exe", 2},
        {L"SV.EXE", 2},
        {L"sv.exe", 0},
        {L"PELIODataRecovery_WinSetup_cn.exe", 1},
        {L"PELIODATARECOVERY_WINSETUP_CN.EXE", 1},
        {L"pelioDataRecovery_WinSetup_cn.exe", 0},
        {L"SV2.exe", 0},
    };
    for (const auto& [name, position] : cases) {
        auto running = StartAs(name);
        EXPECT_EQ(FindRunningProduct(), position) << util::wide_to_utf8(name);
        // Ending the helper before the next row keeps two watched names from running together, and
        // the 0 that follows shows that the answer tracks live processes.
        running->child.End();
        EXPECT_EQ(FindRunningProduct(), 0) << "after " << util::wide_to_utf8(name) << " ended";
    }
}

TEST_F(RunningProduct, WhenBothRunTheLaterInTheSnapshotWins) {
    // Both start orders are tried, but neither fixes the expected answer, because a snapshot need
    // not list processes in the order they were started.
    for (bool packageFirst : {true, false}) {
        auto first = StartAs(packageFirst ? L"PELIODataRecovery_WinSetup_cn.exe" : L"SV.exe");
        auto second = StartAs(packageFirst ? L"SV.exe" : L"PELIODataRecovery_WinSetup_cn.exe");
        const HANDLE package = (packageFirst ? first : second)->child.handle();
        const HANDLE product = (packageFirst ? second : first)->child.handle();
        // The expected position is worked out from a snapshot taken here: 1 if the package is
        // listed later, otherwise 2.
        const int expected = LaterInSnapshot(package, product) == package ? 1 : 2;
        EXPECT_EQ(FindRunningProduct(), expected) << (packageFirst ? "package first" : "product first");
    }
}

// --- Single instance --------------------------------------------------------------------

class SingleInstance : public PrivatePrefix {};

TEST_F(SingleInstance, SecondProcessSeesTheMutexUntilTheFirstEnds) {
    // Each call starts a new process that creates its own CInstanceMutex and exits with the gate's
    // answer.
    auto gate_of_new_process = [] {
        Child gate = system_test::Start(ChildProgram(), {L"gate"});
        return gate ? gate.ExitCode() : -1;
    };
    {
        // This process plays the first copy. The inner block sets the mutex's lifetime: it is gone
        // at the closing brace, so the last helper passes.
        const CInstanceMutex first;
        EXPECT_FALSE(first.AlreadyExisted());
        EXPECT_EQ(CheckStartupGates(first), StartupGate::Passed);
        EXPECT_EQ(gate_of_new_process(), static_cast<long>(StartupGate::SecondInstance));
        // Asked twice to show that a second copy, when it ends, does not take the first one's
        // mutex with it.
        EXPECT_EQ(gate_of_new_process(), static_cast<long>(StartupGate::SecondInstance));
        EXPECT_FALSE(first.AlreadyExisted());  // the first copy is not affected
    }
    EXPECT_EQ(gate_of_new_process(), static_cast<long>(StartupGate::Passed));
}

// --- Analytics cache path -----------------------------------------------------------------

class AnalyticsPath : public PrivatePrefix {};

TEST_F(AnalyticsPath, FolderCreatedAndPathComputedOnce) {
    char common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
    const std::string folder = std::string(common) + "\\VIVAVEV";
    // The folder has to be absent beforehand, or its presence later would not prove that the call
    // created it.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);

    // This must be the first call in the process, since a later one returns the stored path
    // without creating the folder.
    const std::string path = GetDWAnalyticsPath();
    EXPECT_EQ(path, folder + "\\SV_0F.dat");
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);

    // With the folder removed again, the second call must return the same text and leave the
    // folder missing.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(GetDWAnalyticsPath(), path);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the path is computed once";
}

// --- Partition product ------------------------------------------------------------------

// The folder private_prefix.sh registered for the case, or none.
std::wstring RegisteredFolder() {
    // Both product cases give the same folder, so quotes in the registered command must make no
    // difference to the result. For any other case the result is empty.
    const std::string c = PrefixCase();
    if (c == "product-plain" || c == "product-quoted") {
        return L"C:\\Program Files (x86)\\Pelio Diskwright";
    }
    return {};
}

class PartitionProduct : public PrivatePrefix {
protected:
    void SetUp() override {
        PrivatePrefix::SetUp();
        const std::string c = PrefixCase();
        ASSERT_TRUE(c == "no-product" || c == "product-plain" || c == "product-quoted") << "unknown case " << c;
        // Without the product the files are "\\other.ini" and "\\cfg.ini": the root of the
        // current drive, which is the copy's own C: here.
        ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
        // Without a product the prefix is "C:", so adding "\\cfg.ini" names the same root file
        // that the program reaches through the current drive.
        folder = RegisteredFolder().empty() ? L"C:" : RegisteredFolder();
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    // Removes what a test wrote, because the language test expects to begin without a cfg.ini.
    void TearDown() override {
        DeleteFileW((folder + L"\\other.ini").c_str());
        DeleteFileW((folder + L"\\cfg.ini").c_str());
    }
    void WriteCfg(const std::string& text) const {
        // Binary mode keeps the CR LF pairs as given; text mode would turn each into CR CR LF. The
        // temporary stream closes at the end of the statement, so the text is on disk before the
        // next read.
        std::ofstream(std::filesystem::path(folder + L"\\cfg.ini"), std::ios::binary) << text;
    }

    std::wstring folder;
};

// The plain, refreshing and narrow lookups must agree; the narrow result is converted from UTF-8
// before it is compared.
TEST_F(PartitionProduct, FolderFromTheUninstallRegistration) {
    EXPECT_EQ(GetDiskwrightFolder(), RegisteredFolder());
    EXPECT_EQ(GetDiskwrightFolder(true), RegisteredFolder());
    EXPECT_EQ(util::utf8_to_wide(GetDiskwrightFolderA()), RegisteredFolder());
}

TEST_F(PartitionProduct, ExperienceValueWrittenToOtherIni) {
    const std::string path = util::wide_to_utf8(folder + L"\\other.ini");
    // The values alternate so that each write has to replace the one before it. The default of -1
    // tells a missing entry from a written 0.
    for (bool agreed : {true, false, true}) {
        SetExperienceValue(agreed);
        EXPECT_EQ(GetPrivateProfileIntA("UserExperience", "ExperienceValue", -1, path.c_str()), agreed ? 1 : 0) << path;
    }
}

TEST_F(PartitionProduct, InstallLanguageAndUiFaceFromItsCfg) {
    EXPECT_EQ(GetInstallLanguage(), L"en");  // no cfg.ini yet
    // The missing font is a precondition: Tahoma is the fallback, so this expectation would mean
    // nothing if the language's own face were installed.
    ASSERT_FALSE(IsFontFaceInstalled(L"Bahnschrift"));
    EXPECT_EQ(ChooseUiFace(), L"Tahoma");

    // The language is the file's name without folder and extension: lang\ja.txt gives ja.
    WriteCfg("[Language]\r\nLANGUAGE=lang\\ja.txt\r\n");
    EXPECT_EQ(GetInstallLanguage(), L"ja");
    ASSERT_FALSE(IsFontFaceInstalled(L"Yu Gothic UI"));
    EXPECT_EQ(ChooseUiFace(), L"Tahoma");

    WriteCfg("[Language]\r\nLANGUAGE=lang\\cn.txt\r\n");  // read afresh at every call
    EXPECT_EQ(GetInstallLanguage(), L"cn");
    ASSERT_TRUE(IsFontFaceInstalled(L"Microsoft YaHei")) << "the test prefix maps it onto WenQuanYi Micro Hei";
    EXPECT_EQ(ChooseUiFace(), L"Microsoft YaHei");

    WriteCfg("[Other]\r\nLANGUAGE=lang\\ja.txt\r\n");  // another section does not count
    EXPECT_EQ(GetInstallLanguage(), L"en");
}

// Declared last: it changes the registration for the rest of the run.
TEST_F(PartitionProduct, EmptyFolderIsLookedUpAgainAFoundOneOnRefresh) {
    const std::wstring key = L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelio Diskwright_is1";
    // The 32-bit reg.exe writes to the 32-bit view of HKLM\Software, which differs from the one a
    // 64-bit reg.exe would change. With /f it overwrites an existing value without asking.
    auto set_uninstall = [&](const std::wstring& command) {
        Child reg = system_test::Start(L"C:\\windows\\syswow64\\reg.exe",
                                       {L"add", key, L"/v", L"UninstallString", L"/d", command, L"/f"});
        return reg && reg.ExitCode() == 0;
    };
    // This lookup comes before the change so that a folder already registered is remembered.
    ASSERT_EQ(GetDiskwrightFolder(), RegisteredFolder());
    ASSERT_TRUE(set_uninstall(L"D:\\Moved\\unins000.exe"));
    // With no product the remembered folder is empty and is looked up again, giving D:\Moved. A
    // folder found earlier is kept, although the registration has changed.
    const std::wstring expected = RegisteredFolder().empty() ? L"D:\\Moved" : RegisteredFolder();
    EXPECT_EQ(GetDiskwrightFolder(), expected);
    EXPECT_EQ(GetDiskwrightFolder(true), L"D:\\Moved");
    // The refresh also replaces the remembered folder, so a plain call now returns the new one.
    EXPECT_EQ(GetDiskwrightFolder(), L"D:\\Moved");
}

}  // namespace
