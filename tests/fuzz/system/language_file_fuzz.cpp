// Language files and "cfg.ini" against arbitrary contents: no crash, and the pairs keep the
// rules of the format (a key never holds "=", a line never exceeds 4096 characters).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "file_io.h"
#include "localization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& line : lang_rules::SplitUtf16Lines(bytes)) {
        if (line.size() > 4096) {
            std::abort();
        }
    }
    for (const auto& [key, value] : lang_rules::ParseLanguageFile(bytes)) {
        if (key.find(L'=') != std::wstring::npos) {
            std::abort();
        }
    }
    const std::wstring value = lang_rules::LanguageValueFromCfg(bytes, util::utf8_to_wide);
    const std::wstring file = lang_rules::LanguageFileFromValue(value);
    if (file.empty() || file.find(L';') != std::wstring::npos) {
        std::abort();
    }
    lang_rules::LanguageCodeOfFile(file);
    lang_rules::InstallLanguageFromValue(value);
    lang_rules::FaceForLanguage(value);
    return 0;
}
