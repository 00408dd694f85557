// The language file's rules as tables: UTF-16 lines, key and value pairs, the LANGUAGE line of
// "cfg.ini", the language code of the profile's value and the face chosen for a language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_io.h"
#include "language_bytes.h"
#include "localization.h"

namespace {

using testing_support::Utf16;

std::wstring Decode(const std::string& text) {
    return util::utf8_to_wide(text);
}

TEST(LanguageFileLines, MarkLineEndsAndContinuation) {
    struct Case {
        std::string bytes;
        std::vector<std::wstring> lines;
    };
    const std::u16string long_value(4094, u'x');
    const Case cases[] = {
        {Utf16(u"A=1\r\nB=2\r\n"), {L"A=1", L"B=2"}},
        {Utf16(u"A=1\nB=2"), {L"A=1\n", L"B=2"}},            // a lone LF stays part of the value
        {Utf16(u"A=1\r\r\n"), {L"A=1\r"}},                   // only the final CR LF goes
        {Utf16(u"A=1\r\n\uFEFFB=2"), {L"A=1", L"B=2"}},      // a mark at any line start is dropped
        {Utf16(u"\uFEFF\uFEFFA=1", false), {L"\uFEFFA=1"}},  // one mark only
        {Utf16(u"A=1", false) + "\x41", {L"A=1"}},           // a trailing odd byte is no character
        {Utf16(u"\r\n\r\n"), {L"", L""}},
        {Utf16(u"", false), {}},
        {Utf16(u""), {L""}},  // the mark alone is an empty line
        // 4096 characters a line: the rest is the next line.
        {Utf16(u"A=" + long_value + u"B=tail\r\n", false), {L"A=" + std::wstring(4094, L'x'), L"B=tail"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lang_rules::SplitUtf16Lines(c.bytes), c.lines);
    }
}

TEST(LanguageFileLines, NonBmpCharactersSurvive) {
    const auto lines = lang_rules::SplitUtf16Lines(Utf16(u"K=\U0001F600\r\n"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(util::wide_to_utf8(lines[0]), "K=\xF0\x9F\x98\x80");
}

TEST(LanguageFilePairs, KeyBeforeFirstEqualsValueUnescaped) {
    const LangPairs pairs =
        lang_rules::ParseLanguageFile(Utf16(u"Key=Tab\\tEnd\r\n"
                                            u"no equals sign here\r\n"
                                            u"Lines=one\\rtwo\\nthree\r\n"
                                            u"Eq=a=b\r\n"
                                            u" Spaced = kept \r\n"
                                            u"Back=C:\\new\\\\t\\x\r\n"
                                            u"=empty key\r\n"
                                            u"Key=second\r\n"));
    const LangPairs expected = {
        {L"Key", L"Tab\tEnd"},    {L"Lines", L"one\rtwo\nthree"}, {L"Eq", L"a=b"},
        {L" Spaced ", L" kept "}, {L"Back", L"C:\new\\\t\\x"},    {L"", L"empty key"},
        {L"Key", L"second"},
    };
    EXPECT_EQ(pairs, expected);
}

TEST(CfgLanguageValue, EightBitAndUtf16Files) {
    struct Case {
        std::string bytes;
        std::wstring value;
    };
    const Case cases[] = {
        {"[Setting]\r\nLANGUAGE=lang\\fr.txt;French\r\n", L"lang\\fr.txt;French"},
        {"LANGUAGE=lang\\de.txt\n", L"lang\\de.txt\n"},                          // only a final CR LF is removed
        {"; x\r\nmyLANGUAGE=lang\\it.txt\r\nLANGUAGE=no\r\n", L"lang\\it.txt"},  // anywhere in a line
        {"LANGUAGE", L""},
        {"LANGUAGE=", L""},
        {"Language=lang\\fr.txt\r\n", L""},  // the key's case matters
        {"", L""},
        {"LANGUAGE=\xe4\xb8\xad.txt\r\n", L"\u4E2D.txt"},  // through the system code page
        {Utf16(u"[Setting]\r\nLANGUAGE=lang\\fr.txt;French\r\n"), L"lang\\fr.txt;French"},
        {Utf16(u"LANGUAGE = lang\\fr.txt\r\nLANGUAGE=lang\\es.txt\r\n"), L"lang\\es.txt"},  // "=" must follow
        {Utf16(u"NOTHING\r\n"), L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lang_rules::LanguageValueFromCfg(c.bytes, Decode), c.value) << c.bytes;
    }
}

TEST(CfgLanguageValue, ChoiceOfTheLanguageFile) {
    EXPECT_EQ(lang_rules::LanguageFileFromValue(L"lang\\fr.txt;French"), L"lang\\fr.txt");
    EXPECT_EQ(lang_rules::LanguageFileFromValue(L"lang\\fr.txt"), L"lang\\fr.txt");
    EXPECT_EQ(lang_rules::LanguageFileFromValue(L""), L"lang\\en.txt");
    EXPECT_EQ(lang_rules::LanguageFileFromValue(L";French"), L"lang\\en.txt");
    EXPECT_EQ(lang_rules::LanguageCodeOfFile(L"lang\\fr.txt"), L"fr");
    EXPECT_EQ(lang_rules::LanguageCodeOfFile(L"pt-br.txt"), L"pt-br");
    EXPECT_EQ(lang_rules::LanguageCodeOfFile(L"lang\\fr"), L"fr");
}

TEST(InstallLanguage, CodeFromTheProfileValue) {
    struct Case {
        const wchar_t* value;
        const wchar_t* code;
    };
    const Case cases[] = {
        {L"", L"en"},   {L"lang\\cn.txt", L"cn"}, {L"cn.txt", L"cn"},        {L"lang\\zh-tw.txt", L"zh-tw"},
        {L"ja", L"ja"}, {L"lang\\kr", L"kr"},     {L"a\\b\\c.txt", L"b\\c"},  // only the first folder goes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lang_rules::InstallLanguageFromValue(c.value), c.code) << c.value;
    }
}

TEST(UiFace, FirstMatchOfTheLanguageCode) {
    struct Case {
        const wchar_t* code;
        const wchar_t* face;
    };
    const Case cases[] = {
        {L"ar", L"Segoe UI"},           {L"cn", L"Microsoft YaHei"}, {L"zh-cn", L"Microsoft YaHei"},
        {L"zh-tw", L"Microsoft YaHei"}, {L"zh-TW", L"Bahnschrift"},  // letter case matters
        {L"ja", L"Yu Gothic UI"},       {L"kr", L"Malgun Gothic"},   {L"en", L"Bahnschrift"},
        {L"", L"Bahnschrift"},          {L"ar-cn", L"Segoe UI"},  // the first row that matches
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lang_rules::FaceForLanguage(c.code), c.face) << c.code;
    }
}

}  // namespace
