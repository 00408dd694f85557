// The INI format as ParseText reads it and SaveFileW writes it, and the editing operations.
#include "ini_parser.h"

#include <gtest/gtest.h>

#include "config_fixtures.h"
#include "file_io.h"
#include "temp_dir.h"
#include "unwrap.h"

namespace {

// Empty keys are enough here, since parsing, editing and saving text use neither. Tests that load
// a container must make their own parser with real keys.
IniParserPtr parser() {
    return IniParserPtr(CreateIniParser(std::string(), std::string()));
}

struct Lookup {
    const char* text;
    const char* section;
    const char* key;
    const char* value;  // nullptr: not found
};

TEST(IniFormat, LookupTable) {
    // The first '=' or ':' on a line separates key from value, so a=b:c gives b:c. A ';' or '#'
    // starts a comment only after a blank inside the trimmed value: "v ; note" is cut to v, while
    // "v;note" and ";v" stay whole. One matching pair of outer quotes is then removed. Names fold
    // ASCII case only, a byte order mark is dropped only at the very start, a repeated key takes
    // its last value and a repeated section is continued.
    const Lookup cases[] = {
        {"[Config]\nURL1 = x\n", "config", "url1", "x"},
        {"[Config]\nURL1 = x\n", "CONFIG", "Url1", "x"},
        {"[a]\nkey: value\n", "a", "key", "value"},
        {"[a]\nkey = value\n", "a", "key", "value"},
        {"[a]\na=b:c\n", "a", "a", "b:c"},
        {"[a]\na:b=c\n", "a", "a", "b=c"},
        {"[a]\nk = v ; note\n", "a", "k", "v"},
        {"[a]\nk = v;note\n", "a", "k", "v;note"},
        {"[a]\nk = ;v\n", "a", "k", ";v"},
        {"[a]\nk = v\t# note\n", "a", "k", "v"},
        {"[a]\nk = v # one ; two\n", "a", "k", "v"},
        {"[a]\nk = \"quoted ; cut first\"\n", "a", "k", "\"quoted"},  // comment cut, then quotes
        {"[a]\nk = \"  padded  \"\n", "a", "k", "  padded  "},
        {"[a]\nk = 'single'\n", "a", "k", "single"},
        {"[a]\nk = \"open only\n", "a", "k", "\"open only"},
        {"[a]\nk = \"mixed'\n", "a", "k", "\"mixed'"},
        {"[a]\nk = \"\n", "a", "k", "\""},
        {"[a]\nk = \"\"\n", "a", "k", ""},
        {"[a]\nk = \"in \\\" side\"\n", "a", "k", "in \\\" side"},
        {"[a]\nk =\n", "a", "k", ""},
        {"[a]\r\nk = v\r\n", "a", "k", "v"},
        {"  [ Spaced Name ]  trailing\n\tk\t=\tv\t\n", "spaced name", "k", "v"},
        {"\xEF\xBB\xBF[config]\nurl1 = x\n", "config", "url1", "x"},
        {"[a]\n\xEF\xBB\xBFk = v\n", "a", "\xEF\xBB\xBFk", "v"},
        {"k = before any header\n[a]\n", "", "k", "before any header"},
        {"[a]\nk = 1\nk = 2\n", "a", "k", "2"},
        {"[a]\nk = 1\n[b]\n[A]\nj = 2\n", "a", "j", "2"},
        {"[a]\n; k = 1\n# j = 2\n", "a", "k", nullptr},
        {"[a]\nk = v", "a", "k", "v"},
        {"[a]\nK\xC3\x84Y = v\n", "a", "k\xC3\x84y", "v"},
        {"[a]\nk = Value With Case\n", "a", "k", "Value With Case"},
    };
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parser();
        ASSERT_TRUE(p->ParseText(c.text)) << p->GetErrorText();
        EXPECT_EQ(p->GetErrorText(), "");
        // A value that no row expects, to show that a failed GetValue leaves the caller's string
        // alone.
        std::string value = "untouched";
        EXPECT_EQ(p->GetValue(c.section, c.key, value), c.value != nullptr);
        EXPECT_EQ(value, c.value ? c.value : "untouched");
        EXPECT_EQ(p->HasKey(c.section, c.key), c.value != nullptr);
    }
}

struct ParseError {
    const char* text;
    const char* error;
    const char* kept_section;  // a section parsed before the error, or nullptr
    const char* kept_key;
};

TEST(IniFormat, ErrorsStopAtTheLineAndKeepWhatCameBefore) {
    const ParseError cases[] = {
        {"[a]\nk = 1\n[section\nj = 2\n", "line 3: missing ']'", "a", "k"},
        {"[a]\nk = 1\n= v\n", "line 3: empty key", "a", "k"},
        {"[a]\nk = 1\n  : v\n", "line 3: empty key", "a", "k"},
        {"[a]\nk = 1\n\n; c\n\njust words\n", "line 6: missing separator", "a", "k"},
        {"\n\n\n\n\n\nno separator", "line 7: missing separator", nullptr, nullptr},
        {"[", "line 1: missing ']'", nullptr, nullptr},
    };
    for (const ParseError& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parser();
        EXPECT_FALSE(p->ParseText(c.text));
        EXPECT_EQ(p->GetErrorText(), c.error);
        if (c.kept_section) {
            EXPECT_TRUE(p->HasKey(c.kept_section, c.kept_key));
        }
        // Only the first row has a j, on the line after the broken header. Its absence shows that
        // parsing stopped there and did not skip to the next good line.
        EXPECT_FALSE(p->HasKey("a", "j"));
    }
}

// The failed parse leaves section a behind, so the second call must drop both that content and the
// error text.
TEST(IniFormat, ParseTextStartsAfreshAndClearsTheError) {
    auto p = parser();
    EXPECT_FALSE(p->ParseText("[a]\nbroken\n"));
    EXPECT_TRUE(p->ParseText("[b]\nk = v\n"));
    EXPECT_EQ(p->GetErrorText(), "");
    EXPECT_FALSE(p->HasSection("a"));
    EXPECT_TRUE(p->HasSection("B"));
}

// [b] and [B] are one section after case folding, so five headers give four names. No key stands
// before the first header, so there is no unnamed section either. The order is by unsigned byte:
// the name starting with 0xC3 comes after z, where a signed comparison would put it first.
TEST(IniFormat, EmptySectionsExistAndNamesComeInByteOrder) {
    auto p = parser();
    ASSERT_TRUE(p->ParseText("[b]\n[B]\n[a]\nk=v\n[Z]\n[\xC3\xA9]\n"));
    std::vector<std::string> names = {"already here"};
    // Names are appended to the caller's vector, which is not cleared first.
    ASSERT_TRUE(p->GetSectionNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"already here", "a", "b", "z", "\xC3\xA9"}));
    EXPECT_TRUE(p->HasSection("b"));
    EXPECT_FALSE(p->HasSection(""));
    EXPECT_EQ(p->GetSections().size(), 4u);

    auto empty = parser();
    std::vector<std::string> none;
    // With no sections the call returns false, so callers can't take false as a sign of a parse
    // error.
    EXPECT_FALSE(empty->GetSectionNames(none));
    EXPECT_TRUE(none.empty());
}

TEST(IniFormat, GetStringFallsBackOnlyWhenAbsent) {
    auto p = parser();
    ASSERT_TRUE(p->ParseText("[a]\nempty =\nk = v\n"));
    EXPECT_EQ(p->GetString("a", "k", "d"), "v");
    // A key with an empty value is present, so the default is not used for it.
    EXPECT_EQ(p->GetString("a", "empty", "d"), "");
    EXPECT_EQ(p->GetString("a", "missing", "d"), "d");
    EXPECT_EQ(p->GetString("missing", "k", "d"), "d");
}

struct Written {
    const char* value;
    const char* line;
};

TEST(IniSave, ValueQuotingTable) {
    // A value is put in double quotes when it starts or ends with a blank or a double quote,
    // starts with ';' or '#', or has a blank right before one of these. Inner quotes are not
    // escaped. Each CR or LF first becomes one space, and quoting is decided afterwards: "line\n"
    // turns into "line " and is then quoted for its trailing blank.
    const Written cases[] = {
        {"plain", "k = plain\n"},
        {"", "k = \n"},
        {" lead", "k = \" lead\"\n"},
        {"trail\t", "k = \"trail\t\"\n"},
        {"\"quoted", "k = \"\"quoted\"\n"},
        {"ends\"", "k = \"ends\"\"\n"},
        {";semi", "k = \";semi\"\n"},
        {"#hash", "k = \"#hash\"\n"},
        {"a ;b", "k = \"a ;b\"\n"},
        {"a\t#b", "k = \"a\t#b\"\n"},
        {"a;b#c", "k = a;b#c\n"},
        {"in\"side", "k = in\"side\n"},
        {"two\r\nlines", "k = two  lines\n"},
        {"line\n", "k = \"line \"\n"},
        {"'single'", "k = 'single'\n"},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(c.value);
        // Braces are needed: with parentheses this line would declare a function named p instead
        // of an object.
        CIniParser p{std::string(), std::string()};
        p.SetValue("s", "k", c.value);
        EXPECT_EQ(p.ToText(), std::string("[s]\n") + c.line + "\n");
    }
}

// Saving normalises the text: names in lower case, sections and keys sorted, comments dropped, and
// ':' written as '='. The unnamed section has no header, so it must come first, or its keys would
// be read back as part of the section above them.
TEST(IniSave, SectionsInOrderUnnamedFirstAndTheFileRoundTrips) {
    testing_support::TempDir dir;
    auto p = parser();
    ASSERT_TRUE(p->ParseText("[Zeta]\nB = 2\nA = \" 1 \"\n[empty]\n[Alpha]\nk = v ; c\ntop: level\n"));
    p->SetValue("", "Early", "bird");
    p->SetValue("alpha", "multi", "x\ny");
    const std::wstring path = dir.wide("out.ini");
    p->SaveFileW(path);
    const std::string expected =
        "early = bird\n\n"
        "[alpha]\nk = v\nmulti = x y\ntop = level\n\n"
        "[empty]\n\n"
        "[zeta]\na = \" 1 \"\nb = 2\n\n";
    EXPECT_EQ(testing_support::read_all(dir.path() / "out.ini"), expected);

    auto q = parser();
    ASSERT_TRUE(q->ParseText(testing_support::read_all(dir.path() / "out.ini")));
    // The line break set above was written as a space, so it does not come back.
    EXPECT_EQ(q->GetString("alpha", "multi", ""), "x y");
    EXPECT_EQ(q->GetString("zeta", "a", ""), " 1 ");
    EXPECT_EQ(q->GetString("", "early", ""), "bird");
}

TEST(IniSave, ReplacesAnExistingFileAndIgnoresAnUnwritablePath) {
    testing_support::TempDir dir;
    // Longer than the new text, so any old bytes left at the end of the file would show.
    const auto path = dir.write("out.ini", std::string(1000, 'x'));
    auto p = parser();
    p->SetValue("a", "k", "v");
    p->SaveFileW(path.wstring());
    EXPECT_EQ(testing_support::read_all(path), "[a]\nk = v\n\n");
    p->SaveFileW(dir.wide("no-such-folder/out.ini"));  // no result, no crash, nothing created
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
    // The call leaves the existing file at that path as it was.
    p->ReservedPathOperation(path.wstring());
    EXPECT_EQ(testing_support::read_all(path), "[a]\nk = v\n\n");
}

TEST(IniSave, NonAsciiFileNamesWork) {
    testing_support::TempDir dir;
    auto p = parser();
    p->SetValue("a", "k", "v");
    const std::wstring path = dir.wide() + L"/\u914d\u7f6e.ini";
    p->SaveFileW(path);
    // The wide path goes through UTF-8 to become a filesystem path again, so the file is looked up
    // by the same name that SaveFileW was given.
    EXPECT_EQ(testing_support::read_all(std::filesystem::u8path(util::wide_to_utf8(path))), "[a]\nk = v\n\n");
}

TEST(IniEdit, RemovalsFoldCaseAndTouchOnlyTheFirstMatchPerSection) {
    auto p = parser();
    ASSERT_TRUE(p->ParseText("[a]\nk1 = Same\nk2 = same\nguard = g\n[b]\nk3 = SAME\nguard = h\n[c]\nx = 1\n"));
    // Section a holds two matches and loses only k1, while section b loses its own match k3. The
    // search goes on to the next section after a removal.
    p->RemoveValue("sAmE");
    EXPECT_FALSE(p->HasKey("a", "k1"));
    EXPECT_TRUE(p->HasKey("a", "k2"));
    EXPECT_FALSE(p->HasKey("b", "k3"));

    p->RemoveKey("GUARD", "guard");  // the key is its own guard: nothing removed
    EXPECT_TRUE(p->HasKey("a", "guard"));
    EXPECT_TRUE(p->HasKey("b", "guard"));
    // The second argument names a key whose presence in a section protects that section. None has
    // a key called other, so guard goes from both a and b.
    p->RemoveKey("GUARD", "other");
    EXPECT_FALSE(p->HasKey("a", "guard"));
    EXPECT_FALSE(p->HasKey("b", "guard"));
    EXPECT_TRUE(p->HasKey("a", "k2"));

    p->RemoveSection("C");
    EXPECT_FALSE(p->HasSection("c"));
    EXPECT_TRUE(p->HasSection("a"));
    // SetValue creates the section when it is missing and folds both names, but keeps the case of
    // the value.
    p->SetValue("New", "Key", "Value");
    EXPECT_EQ(p->GetString("new", "key", ""), "Value");
    p->Clear();
    EXPECT_TRUE(p->GetSections().empty());
}

TEST(IniEdit, PlainTextFileIsRefusedByLoadFileAndTheContentStays) {
    // Real keys, so that the file itself is what is refused: with an empty signer key every
    // file would be refused before it is read.
    const fixtures::KeySet keys = fixtures::make_keys();
    testing_support::TempDir dir;
    IniParserPtr p(CreateIniParser(keys.signer_blob, keys.unwrap_b64));
    const auto sealed = dir.write("sealed.cnf", fixtures::build(keys, fixtures::Recipe{}));
    ASSERT_TRUE(p->LoadFileW(sealed.wstring())) << "the keys open a real container";
    // ParseText replaces what the container brought in, so the value checked at the end can come
    // only from this text.
    ASSERT_TRUE(p->ParseText("[config]\nurl1 = kept\n"));
    const auto plain = dir.write("plain.ini", "[config]\nurl1 = replaced\n");
    std::string out;
    // LoadFileW reports no more than failure. Calling the unwrap step directly shows that the
    // magic check was the one that refused the file.
    EXPECT_EQ(config::unwrap_config_trusted(plain.wstring(), keys.signer_blob, keys.unwrap_b64, out),
              config::unwrap_bad_magic)
        << "refused for what the file is";
    EXPECT_FALSE(p->LoadFileW(plain.wstring()));
    // The narrow overload is given the path in UTF-8.
    EXPECT_FALSE(p->LoadFileA(util::wide_to_utf8(plain.wstring())));
    EXPECT_EQ(p->GetString("config", "url1", ""), "kept");
}

}  // namespace
