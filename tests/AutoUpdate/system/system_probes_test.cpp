/*
 * Feeds fixed version numbers, registry texts, program names and uninstall commands to the rules
 * behind the system probes, so their decisions can be checked without preparing a system. The
 * rules get their input as arguments, and each test walks a table or a short list of boundary
 * values. The table loops use EXPECT and print the row's input, so one wrong row does not hide the
 * others.
 */
#include "system_probes.h"

#include <gtest/gtest.h>

namespace {

using namespace probe_rules;

// The build matters within 6.1, where 7600 is too old and 7601 passes. Version 6.2 passes even
// with build 100.
TEST(VersionRules, GateAtWindows7ServicePack1) {
    struct Case {
        uint32_t major, minor, build;
        bool before;
    };
    const Case cases[] = {
        {5, 1, 2600, true},   // XP
        {6, 0, 6002, true},   // Vista SP2
        {6, 1, 7600, true},   // 7 RTM
        {6, 1, 7601, false},  // 7 SP1
        {6, 2, 9200, false},  // 8
        {6, 3, 9600, false},  // 8.1
        {6, 2, 100, false},   // later minor versions pass whatever their build
        {10, 0, 19045, false}, {10, 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionBeforeWindows7Sp1(c.major, c.minor, c.build), c.before)
            << c.major << '.' << c.minor << '.' << c.build;
    }
}

TEST(VersionRules, Windows11NeedsMajor10AndBuild22000) {
    EXPECT_TRUE(VersionIsWindows11(10, 22000));
    EXPECT_TRUE(VersionIsWindows11(10, 22631));
    EXPECT_TRUE(VersionIsWindows11(11, 26100));
    EXPECT_FALSE(VersionIsWindows11(10, 21999));
    EXPECT_FALSE(VersionIsWindows11(10, 19045));
    // Both conditions must hold. Build 0, which the registry rule below gives for unreadable text,
    // does not count as Windows 11 either.
    EXPECT_FALSE(VersionIsWindows11(6, 22000));  // a big build alone is not enough
    EXPECT_FALSE(VersionIsWindows11(10, 0));
}

// The server name is looked for anywhere in the product text and overrides the build, even an
// empty one. Otherwise the leading digits count: "7601 (Service Pack 1)" gives 7601, and
// 4294967296, one above the 32-bit maximum, gives 0.
TEST(BuildNumberFromRegistry, ServerNameOrLeadingDigits) {
    struct Case {
        const wchar_t* product;
        const wchar_t* build;
        uint32_t expected;
    };
    const Case cases[] = {
        {L"Windows Server 2022 Datacenter", L"20348", 22000},
        {L"Microsoft Windows Server 2022", L"", 22000},
        {L"windows server 2022", L"20348", 20348},  // the name is compared as written
        {L"Windows 10 Pro", L"19045", 19045},
        {L"Windows 10 Pro", L"22631", 22631},
        {L"", L"7601 (Service Pack 1)", 7601},
        {L"", L"build", 0},
        {L"", L"", 0},
        {L"", L"4294967296", 0},  // does not fit in 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildNumberFromRegistry(c.product, c.build), c.expected) << c.product << L" / " << c.build;
    }
}

// The whole name has to match, so SV.exe.bak and xSV.exe give 0.
TEST(WatchedProgramPosition, FirstLetterExactRestIgnoringCase) {
    struct Case {
        const wchar_t* name;
        int position;
    };
    const Case cases[] = {
        {L"SV.exe", 2},
        {L"SV.EXE", 2},
        {L"Sv.Exe", 2},
        {L"sv.exe", 0},
        {L"SV.exe.bak", 0},
        {L"xSV.exe", 0},
        {L"SV", 0},
        {L"", 0},
        {L"PELIODataRecovery_WinSetup_cn.exe", 1},
        {L"PELIODATARECOVERY_WINSETUP_CN.EXE", 1},
        {L"pELIODataRecovery_WinSetup_cn.exe", 0},
        {L"PELIODataRecovery_WinSetup_cn", 0},
        {L"PELIODataRecovery_WinSetup_en.exe", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WatchedProgramPosition(c.name), c.position) << c.name;
    }
}

// A closing quote ends the path, which drops " /SILENT", and the cut at the last backslash
// follows. Without a backslash the folder is empty.
TEST(FolderOfUninstallCommand, TextBeforeTheLastBackslashWithoutQuotes) {
    struct Case {
        const char* command;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Program Files (x86)\\Pelio Diskwright\\unins000.exe", "C:\\Program Files (x86)\\Pelio Diskwright"},
        {"\"C:\\Program Files (x86)\\Pelio Diskwright\\unins000.exe\"", "C:\\Program Files (x86)\\Pelio Diskwright"},
        {"\"C:\\Pelio\\unins000.exe\" /SILENT", "C:\\Pelio"},
        {"\"C:\\Pelio\\unins000.exe", "C:\\Pelio"},  // unclosed quote: the rest is the path
        {"D:\\unins000.exe", "D:"},
        {"unins000.exe", ""},
        {"", ""},
        {"\"\"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOfUninstallCommandA(c.command), c.folder) << c.command;
        // Widening character by character is enough because the table is plain ASCII; the narrow
        // and wide versions thus share the same rows.
        const std::wstring wide(c.command, c.command + std::char_traits<char>::length(c.command));
        const std::wstring expected(c.folder, c.folder + std::char_traits<char>::length(c.folder));
        EXPECT_EQ(FolderOfUninstallCommand(wide), expected) << c.command;
    }
}

}  // namespace
