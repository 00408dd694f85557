// The language text table: which file "cfg.ini" names, and its pairs.
#include "localization.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "file_io.h"
#include "platform_path.h"
#include "scoped_file.h"

namespace {

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    util::scoped_file file(util::file_fopen(NativePath(path), "rb"));
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char piece[16 * 1024];
    // fread returns 0 both at the end of the file and on an error, which is why ferror is asked
    // after the loop. An empty file gives an empty string, distinct from nullopt.
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file.get())) > 0;) {
        bytes.append(piece, got);
    }
    if (std::ferror(file.get())) {
        return std::nullopt;  // a folder, or a file that cannot be read: no lines at all
    }
    return bytes;
}

bool Exists(const std::wstring& path) {
    util::_FILE_ERROR ignored;
    return util::file_exists(NativePath(path), ignored);
}

}  // namespace

CTranslang::CTranslang(std::wstring programDir) : programDir_(std::move(programDir)) {}

const std::wstring& CTranslang::GetText(const std::wstring& key) {
    // Static, so that the reference returned for a missing key stays valid. A reference to a found
    // value lasts only until the next Reload, which clears pairs_.
    static const std::wstring none;
    for (const auto& [k, v] : pairs_) {
        if (k == key) {
            return v;
        }
    }
    return none;
}

bool CTranslang::Reload() {
    // The reset comes first, so a failed load leaves an empty table with code "en" rather than the
    // previous language.
    pairs_.clear();
    languageCode_ = L"en";
    std::wstring value;
    if (const auto cfg = ReadWholeFile(programDir_ + L"\\cfg.ini")) {
        value = lang_rules::LanguageValueFromCfg(*cfg, util::codepage_to_wide);
    }
    std::wstring file = lang_rules::LanguageFileFromValue(value);
    // A choice whose file does not exist falls back here, and the code is later taken from the
    // replaced name: a missing lang\\fr.txt yields "en". chosenFile_ is set before the file is
    // opened, so it names the file even when Reload returns false.
    if (!Exists(programDir_ + L"\\" + file)) {
        file = L"lang\\en.txt";
    }
    chosenFile_ = programDir_ + L"\\" + file;
    const auto bytes = ReadWholeFile(chosenFile_);
    if (!bytes) {
        return false;
    }
    pairs_ = lang_rules::ParseLanguageFile(*bytes);
    languageCode_ = lang_rules::LanguageCodeOfFile(file);
    return true;
}

const std::wstring& CTranslang::GetLanguageCode() {
    return languageCode_;
}

ILang* GetLang() {
    // The result of the first load is not checked: the pointer is never null, and after a failed
    // load GetText answers with empty texts.
    static CTranslang* const table = [] {
        static CTranslang loaded(lang_platform::ProgramDirectory());
        loaded.Reload();
        return &loaded;
    }();
    return table;
}

std::wstring ChooseUiFace() {
    // The face follows the install language, not the language code of the text table.
    const std::wstring face = lang_rules::FaceForLanguage(GetInstallLanguage());
    return IsFontFaceInstalled(face) ? face : L"Tahoma";
}
