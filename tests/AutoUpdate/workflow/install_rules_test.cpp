/*
 * Checks the decisions that turn a configuration and a chosen folder into a setup command:
 * language code, tracking id, digest comparison, version number and target folder. The rules are
 * called directly, with no window, server or setup process. Folder numbering takes its view of the
 * disk through a probe function, so most cases run on an in-memory map or a scripted failure, and
 * the last one on real folders. Bad input is expected to give a harmless default, such as an empty
 * id or a zero, rather than an error.
 */
#include "install_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "md5.h"
#include "temp_dir.h"

namespace {

using namespace install_rules;

TEST(SetupLanguageCode, FirstMatchingRuleWins) {
    // A locale that no rule matches gets "cn", which is how zh-HK, pt-BR and the empty name arrive
    // there.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"zh-TW", L"tw"}, {L"zh-HK", L"cn"}, {L"en-GB", L"en"}, {L"ja-JP", L"jp"},
        {L"pt-BR", L"cn"}, {L"fr-FR", L"fr"}, {L"de-DE", L"de"}, {L"es-ES", L"es"},
        {L"it-IT", L"it"}, {L"zh-CN", L"cn"}, {L"en-TW", L"tw"},  // the TW rule comes first
        {L"EN-US", L"cn"},                                        // exact letter case
        {L"", L"cn"},      {L"zh-T", L"cn"},
    };
    for (const auto& [locale, code] : cases) {
        EXPECT_EQ(SetupLanguageCode(locale), code) << std::filesystem::path(locale).string();
    }
}

TEST(SanitizeTrackingId, OnlyLettersDigitsDashAndUnderscorePass) {
    EXPECT_EQ(SanitizeTrackingId("Ab-12_z"), "Ab-12_z");
    EXPECT_EQ(SanitizeTrackingId(""), "");
    // Anything that could end the argument or add a switch empties the whole id.
    for (const char* crafted : {"a b", "x\" /dir=C:\\evil", "a/b", "id\\", "q\"", "\xe4\xb8\xad"}) {
        EXPECT_EQ(SanitizeTrackingId(crafted), "") << crafted;
    }
}

TEST(SetupCommandLine, PiecesInOrder) {
    // The quotes enclose the whole /dir= switch, not just its value, so a folder with spaces stays
    // one argument.
    EXPECT_EQ(
        SetupCommandLine(L"C:\\Savrana\\PELIODataRecovery_WinSetup_cn.exe", L"cn", L"C:\\Savrana\\Savrana(1)", L"a1"),
        L"\"C:\\Savrana\\PELIODataRecovery_WinSetup_cn.exe\" /verysilent /LANG=cn \"/dir=C:\\Savrana\\Savrana(1)\" "
        L"xid=a1");
    // An empty id still leaves "xid=" at the end of the line.
    EXPECT_EQ(SetupCommandLine(L"p", L"en", L"d", L""), L"\"p\" /verysilent /LANG=en \"/dir=d\" xid=");
}

TEST(DigestMatches, CaseOfTheExpectedDigestDoesNotMatter) {
    const std::string digest = "900150983cd24fb0d6963f7d28e17f72";
    EXPECT_TRUE(DigestMatches(digest, digest));
    EXPECT_TRUE(DigestMatches(digest, "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_FALSE(DigestMatches(digest, "900150983cd24fb0d6963f7d28e17f73"));
    EXPECT_FALSE(DigestMatches(digest, ""));
    // A digest that could not be computed matches nothing, not even an empty expected one.
    EXPECT_FALSE(DigestMatches(std::nullopt, ""));
    EXPECT_FALSE(DigestMatches(std::nullopt, digest));
}

TEST(LeadingVersionNumber, DecimalPrefixOrZero) {
    // A number too large for an int gives 0, not the largest int: 2147483647 is kept, 99999999999
    // is not.
    const std::pair<const char*, int> cases[] = {
        {"3.1.2", 3}, {"12", 12}, {"", 0}, {"v2", 0}, {"007.1", 7}, {"99999999999", 0}, {"2147483647", 2147483647},
    };
    for (const auto& [ver, number] : cases) {
        EXPECT_EQ(LeadingVersionNumber(ver), number) << ver;
    }
}

TEST(ResolveTargetFolder, NumberedWhenTheCandidateIsAFolder) {
    std::map<std::wstring, PathKind> disk;
    // The probe has two different negative answers: absent means the name is free, while an empty
    // optional means the test itself failed. The map is captured by reference, so each entry added
    // below changes what the next call sees.
    const PathProbe probe = [&](const std::wstring& p) -> std::optional<PathKind> {
        const auto it = disk.find(p);
        return it == disk.end() ? PathKind::absent : it->second;
    };
    EXPECT_EQ(ResolveTargetFolder(L"C:\\A", L"Savrana", probe), L"C:\\A\\Savrana");
    disk[L"C:\\A\\Savrana"] = PathKind::folder;
    EXPECT_EQ(ResolveTargetFolder(L"C:\\A", L"Savrana", probe), L"C:\\A\\Savrana(1)");
    disk[L"C:\\A\\Savrana(1)"] = PathKind::folder;
    EXPECT_EQ(ResolveTargetFolder(L"C:\\A", L"Savrana", probe), L"C:\\A\\Savrana(2)");
    disk[L"C:\\A\\Savrana(2)"] = PathKind::file;  // taken, even though it is not a folder
    EXPECT_EQ(ResolveTargetFolder(L"C:\\A", L"Savrana", probe), L"C:\\A\\Savrana(3)");
    // A file with the candidate's name is not a folder: the setup is given the candidate.
    disk[L"C:\\B\\Savrana"] = PathKind::file;
    // The first test asks whether the candidate is a folder; the numbered names are then tried
    // until one is absent. That is why a file blocks Savrana(2) above but not the plain name here.
    EXPECT_EQ(ResolveTargetFolder(L"C:\\B", L"Savrana", probe), L"C:\\B\\Savrana");
}

TEST(ResolveTargetFolder, FailedTestKeepsInstallDir) {
    int calls = 0;
    const PathProbe probe = [&](const std::wstring&) -> std::optional<PathKind> {
        // The first call reports Savrana as a folder, which starts the numbering; the second, for
        // Savrana(1), fails. The search then stops and returns the install folder itself instead
        // of guessing a free number.
        return ++calls == 1 ? std::optional<PathKind>(PathKind::folder) : std::nullopt;
    };
    EXPECT_EQ(ResolveTargetFolder(L"C:\\A", L"Savrana", probe), L"C:\\A");
}

TEST(ResolveTargetFolder, RealFolders) {
#ifndef _WIN32
    GTEST_SKIP() << "the installer's paths use Windows separators";
#endif
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Savrana");
    std::filesystem::create_directories(dir.path() / "Savrana(1)");
    EXPECT_EQ(ProbePath(dir.wide("Savrana")), PathKind::folder);
    EXPECT_EQ(ProbePath(dir.wide("missing")), PathKind::absent);
    dir.write("f.txt", "x");
    EXPECT_EQ(ProbePath(dir.wide("f.txt")), PathKind::file);
    const std::wstring base = dir.path().wstring();
    // Savrana and Savrana(1) both exist on disk, so the first free name is Savrana(2).
    EXPECT_EQ(ResolveTargetFolder(base, L"Savrana", ProbePath), base + L"\\Savrana(2)");
}

}  // namespace
