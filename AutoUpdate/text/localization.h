// Localization: the language text table (font overrides of the page texts), the install
// language of the maker's partition product, and the UI face that suits it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The language text table. The slot order of the operations is fixed.
class ILang {
public:
    // The value of the first pair whose key equals key exactly; empty when there is none.
    // The text belongs to the table.
    virtual const std::wstring& GetText(const std::wstring& key) = 0;
    // Discards every pair and loads the language file again; true when a file was opened.
    virtual bool Reload() = 0;
    // The code from the loaded file's name ("fr" for lang\fr.txt); "en" until a file is loaded.
    virtual const std::wstring& GetLanguageCode() = 0;

protected:
    // The table lives until the program ends; nobody deletes it through the interface.
    ~ILang() = default;
};

using LangPairs = std::vector<std::pair<std::wstring, std::wstring>>;

// The table read from the language file that "cfg.ini" in programDir names.
class CTranslang final : public ILang {
public:
    explicit CTranslang(std::wstring programDir);

    const std::wstring& GetText(const std::wstring& key) override;
    bool Reload() override;
    const std::wstring& GetLanguageCode() override;

    // The file the last load chose (programDir-relative choice made absolute), for diagnostics.
    const std::wstring& ChosenFile() const { return chosenFile_; }

private:
    std::wstring programDir_;
    std::wstring chosenFile_;
    LangPairs pairs_;
    std::wstring languageCode_ = L"en";
};

// The program's one table, created and loaded on first use (thread-safe); it lives until the
// program ends. Its files sit in the directory of the program file.
ILang* GetLang();

// The install language: key "LANGUAGE" of section "Language" in "cfg.ini" of the partition
// product's folder, reduced to its code ("lang\\cn.txt" gives "cn"); "en" when there is none.
// Read afresh at every call.
std::wstring GetInstallLanguage();
// The face for the install language, when it is installed; "Tahoma" otherwise.
std::wstring ChooseUiFace();
// Whether a font family of that face name is installed.
bool IsFontFaceInstalled(const std::wstring& face);

// Platform-neutral rules of the files above.
namespace lang_rules {

// Lines of a UTF-16 LE text as the language file reads them: a line ends after LF or after
// 4096 characters; a byte-order mark at the start of a line is dropped and a final CR LF
// removed (a lone LF stays). A trailing odd byte is ignored.
std::vector<std::wstring> SplitUtf16Lines(std::string_view bytes);
// key=value pairs in file order: key before the first "=", value after it with the escapes
// "\\t", "\\r" and "\\n" replaced; lines without "=" are skipped.
LangPairs ParseLanguageFile(std::string_view bytes);
std::wstring UnescapeValue(std::wstring_view value);

// Converts the 8-bit text of a "cfg.ini" without byte-order mark (the system code page).
using CodePageDecoder = std::function<std::wstring(const std::string&)>;
// The "LANGUAGE" value of the program's "cfg.ini"; empty when there is none.
std::wstring LanguageValueFromCfg(std::string_view bytes, const CodePageDecoder& decode);
// The language file named by that value, relative to the program directory ("lang\\en.txt"
// when empty; cut at the first ";").
std::wstring LanguageFileFromValue(std::wstring value);
// "fr" for "lang\\fr.txt".
std::wstring LanguageCodeOfFile(std::wstring_view file);

// The install language from the raw profile value.
std::wstring InstallLanguageFromValue(std::wstring_view value);
// The face for a language code, before the installed-font check.
std::wstring FaceForLanguage(std::wstring_view code);

}  // namespace lang_rules

// Platform pieces of the table (localization_win32.cpp, localization_posix.cpp).
namespace lang_platform {
std::wstring ProgramDirectory();
}  // namespace lang_platform
