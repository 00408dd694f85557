// The language file's FontName and FontSize, seen through the page's text drawing: the program
// reads its language table once from its own folder, so each case runs a copy of this program
// in a folder of its own with its own "lang\en.txt", and the copy compares what the page's
// text drawing puts on a bitmap with the same text drawn in the font it should have used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display.h"
#include "draw_helpers.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const wchar_t kText[] = L"WWiiMM 下载中";
constexpr int kWidth = 600, kHeight = 120;

// The pixels of a white bitmap after draw.
std::vector<uint32_t> Drawn(void (*draw)(HDC, const wchar_t*, int), const wchar_t* face, int height) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    FillSolidRect(dc, RECT{0, 0, kWidth, kHeight}, RGB(255, 255, 255));
    draw(dc, face, height);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> pixels(p, p + kWidth * kHeight);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

void DrawOnPage(HDC dc, const wchar_t*, int height) {
    DrawPageText(dc, RECT{10, 10, kWidth, kHeight}, RGB(0, 0, 0), kText, height, true, DT_SINGLELINE, false);
}

// The text in a bold font of this face and height, drawn the plain GDI way.
void DrawInFont(HDC dc, const wchar_t* face, int height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_CHARACTER_PRECIS;
    lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT r{10, 10, kWidth, kHeight};
    DrawTextW(dc, kText, -1, &r, DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(font);
}

// In the copy: AU_PAGE_TEXT_CASE="HEIGHT|FACE|SIZE" is the height handed to the drawing and the
// face and size the text must come out in.
TEST(PageTextChild, DrawsInTheExpectedFont) {
    const char* spec = std::getenv("AU_PAGE_TEXT_CASE");
    if (spec == nullptr) {
        GTEST_SKIP() << "runs in the copies PageTextLanguage starts";
    }
    const std::string s = spec;
    const size_t a = s.find('|'), b = s.rfind('|');
    const int height = std::atoi(s.substr(0, a).c_str());
    const std::string face8 = s.substr(a + 1, b - a - 1);
    const std::wstring face = face8.empty() ? EUI::GetFaceName() : std::wstring(face8.begin(), face8.end());
    const int size = b + 1 < s.size() ? std::atoi(s.substr(b + 1).c_str()) : EUI::DefaultFontSize();
    const auto page = Drawn(DrawOnPage, nullptr, height);
    const auto expected = Drawn(DrawInFont, face.c_str(), size);
    EXPECT_TRUE(page == expected) << "the page's text is not drawn in " << face8 << " at " << size;
    // The case tells fonts apart: the expected font is not the default one.
    if (!face8.empty() || size != EUI::DefaultFontSize()) {
        EXPECT_FALSE(page == Drawn(DrawInFont, EUI::GetFaceName(), EUI::DefaultFontSize()))
            << "the case's font draws like the default one";
    }
}

// A language file: UTF-16 LE with its byte order mark, one KEY=VALUE a line.
void WriteLanguageFile(const fs::path& path, const std::wstring& lines) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFE));
    for (wchar_t c : lines) {
        out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    }
}

DWORD RunCopy(const fs::path& program, const std::string& spec) {
    SetEnvironmentVariableA("AU_PAGE_TEXT_CASE", spec.c_str());
    std::wstring line = L"\"" + program.wstring() + L"\" --gtest_filter=PageTextChild.*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        program.parent_path().c_str(), &si, &pi);
    SetEnvironmentVariableA("AU_PAGE_TEXT_CASE", nullptr);
    if (!started) {
        return 1000;
    }
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1001;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(PageTextLanguage, FontNameAndFontSizeOfTheLanguageFileChooseThePagesFont) {
    const struct {
        const char* what;
        std::wstring lines;  // the language file
        int height;          // handed to the drawing; 0: the language file's size, or the default
        std::string face;    // expected; empty: the UI face
        int size;            // expected; 0: the default size
    } cases[] = {
        {"no overrides", L"Title=Savrana\r\n", 0, "", 0},
        {"FontName and FontSize", L"FontName=Courier New\r\nFontSize=40\r\n", 0, "Courier New", 40},
        {"FontSize alone", L"FontSize=30\r\n", 0, "", 30},
        {"FontName with a height of the page's own", L"FontName=Courier New\r\nFontSize=40\r\n", 22, "Courier New", 22},
    };
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const fs::path copy = dir.path() / "page_text.exe";
        fs::copy_file(self, copy);
        WriteLanguageFile(dir.path() / "lang" / "en.txt", c.lines);
        const std::string spec = std::to_string(c.height) + "|" + c.face + "|" + (c.size ? std::to_string(c.size) : "");
        EXPECT_EQ(RunCopy(copy, spec), 0u);
    }
}

}  // namespace
