// Windows side of localization: the program file's folder, the partition product's profile
// file and the installed font families.
#include <windows.h>

#include <vector>

#include "localization.h"
#include "system_probes.h"

namespace lang_platform {

std::wstring ProgramDirectory() {
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return {};
    }
    const std::wstring full(path.data(), length);
    const size_t cut = full.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : full.substr(0, cut);
}

}  // namespace lang_platform

std::wstring GetInstallLanguage() {
    // Without the product the folder is empty and the file is "\\cfg.ini" on the current drive.
    const std::wstring path = GetDiskwrightFolder() + L"\\cfg.ini";
    wchar_t value[260] = {};
    ::GetPrivateProfileStringW(L"Language", L"LANGUAGE", L"", value, 260, path.c_str());
    return lang_rules::InstallLanguageFromValue(value);
}

namespace {

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one family of that name is enough
}

}  // namespace

bool IsFontFaceInstalled(const std::wstring& face) {
    if (face.empty() || face.size() >= LF_FACESIZE) {
        return false;
    }
    // Enumeration needs a device context but no display: a memory one will do.
    const HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc) {
        return false;
    }
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, face.size());
    bool found = false;
    ::EnumFontFamiliesExW(dc, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    ::DeleteDC(dc);
    return found;
}
