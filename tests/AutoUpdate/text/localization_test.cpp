/*
 * Checks how a language table picks its file and answers lookups, using real files in a temporary
 * program folder. The fixture writes an English and a French file before each of its tests. Such a
 * test then arranges "cfg.ini", builds a CTranslang on the folder and calls Reload, and the
 * lookups that follow show which file was loaded. The last test looks at the table shared by the
 * whole program instead.
 */
#include "localization.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"
#include "language_bytes.h"
#include "temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::Utf16;

// A program folder with its "cfg.ini" and language files, read by a table of its own.
class LanguageTable : public ::testing::Test {
protected:
    void WriteCfg(const std::string& bytes) { dir.write("cfg.ini", bytes); }
    void WriteLanguage(const std::string& name, const std::u16string& text) {
        // Creating a folder that already exists is no error, so a test can call this again to
        // rewrite a language file.
        std::filesystem::create_directories(dir.path() / "lang");
        dir.write("lang/" + name, Utf16(text));
    }
    void SetUp() override {
        // The two files differ in both font values, so one lookup tells which was read: Tahoma and
        // 12 for English, Arial and 14 for French.
        WriteLanguage("en.txt", u"FontName=Tahoma\r\nFontSize=12\r\n");
        WriteLanguage("fr.txt", u"FontName=Arial\r\nFontSize=14\r\nFontName=Ignored\r\nKey=Tab\\tEnd\r\n");
    }

    TempDir dir;
};

TEST_F(LanguageTable, CfgLineSelectsTheFileInTheProgramFolder) {
    WriteCfg("LANGUAGE=lang\\fr.txt;French\r\n");
    CTranslang table(dir.wide());
    EXPECT_TRUE(table.Reload());
    EXPECT_EQ(table.GetText(L"FontName"), L"Arial");  // the first of two equal keys wins
    EXPECT_EQ(table.GetText(L"FontSize"), L"14");
    EXPECT_EQ(table.GetText(L"Key"), L"Tab\tEnd");
    EXPECT_EQ(table.GetText(L"fontname"), L"");  // keys are compared exactly
    EXPECT_EQ(table.GetText(L"Missing"), L"");
    EXPECT_EQ(table.GetLanguageCode(), L"fr");
}

TEST_F(LanguageTable, Utf16CfgIsReadToo) {
    WriteCfg(Utf16(u"[Setting]\r\nLANGUAGE=lang\\fr.txt;French\r\n"));
    CTranslang table(dir.wide());
    EXPECT_TRUE(table.Reload());
    EXPECT_EQ(table.GetText(L"FontName"), L"Arial");
    EXPECT_EQ(table.GetLanguageCode(), L"fr");
}

TEST_F(LanguageTable, MissingNamedFileOrCfgFallsBackToEnglish) {
    // In turn: a named file that does not exist, an empty cfg, an empty value and no LANGUAGE
    // line. In the first case the code must be "en" and not "de", as it goes with the file loaded.
    for (const std::string cfg : {"LANGUAGE=lang\\de.txt;Deutsch\r\n", "", "LANGUAGE=\r\n", "other=1\r\n"}) {
        WriteCfg(cfg);
        CTranslang table(dir.wide());
        EXPECT_TRUE(table.Reload()) << cfg;
        EXPECT_EQ(table.GetText(L"FontName"), L"Tahoma") << cfg;
        EXPECT_EQ(table.GetLanguageCode(), L"en") << cfg;
    }
    // The loop leaves its last cfg behind, so it is removed to reach the case of no cfg at all.
    std::filesystem::remove(dir.path() / "cfg.ini");
    CTranslang table(dir.wide());
    EXPECT_TRUE(table.Reload());
    EXPECT_EQ(table.GetText(L"FontSize"), L"12");
}

TEST_F(LanguageTable, NoLanguageFileLeavesTheTableEmpty) {
    // This takes away both the named file and the English one to fall back on. Reload then fails,
    // and the code is "en" although the cfg names French.
    std::filesystem::remove_all(dir.path() / "lang");
    WriteCfg("LANGUAGE=lang\\fr.txt\r\n");
    CTranslang table(dir.wide());
    EXPECT_FALSE(table.Reload());
    EXPECT_EQ(table.GetText(L"FontName"), L"");
    EXPECT_EQ(table.GetLanguageCode(), L"en");
}

TEST_F(LanguageTable, ReloadDiscardsTheOldPairs) {
    WriteCfg("LANGUAGE=lang\\fr.txt\r\n");
    CTranslang table(dir.wide());
    ASSERT_TRUE(table.Reload());
    // The new file has no FontName on purpose: if Reload merged instead of replacing, the old
    // "Arial" would still be found.
    WriteLanguage("fr.txt", u"FontSize=20\r\n");
    EXPECT_TRUE(table.Reload());
    EXPECT_EQ(table.GetText(L"FontSize"), L"20");
    EXPECT_EQ(table.GetText(L"FontName"), L"");
}

TEST(LanguageAccessor, OneTableForTheProgram) {
    ILang* lang = GetLang();
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang, GetLang());
    // The test program's folder has no language files.
    EXPECT_EQ(lang->GetText(L"FontName"), L"");
    EXPECT_EQ(lang->GetLanguageCode(), L"en");
}

}  // namespace
