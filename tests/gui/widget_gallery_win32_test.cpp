// Every widget and picture in one window, saved as widgets.png for a reader: the toolkit and
// the installer's controls together as the pages will use them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "draw_helpers.h"
#include "gui_host_win32.h"
#include "image_button.h"
#include "my_static.h"
#include "title_button.h"
#include "title_strip.h"
#include "xhtml_static.h"

namespace {

using namespace testing_support;

// Builds one large window with painted pictures and live controls, lets it paint, and copies its
// pixels into a PNG file. The paint callback draws the static parts: page background, slides,
// marks and text. The controls are child windows, some of them with a skin or subclass object
// attached, placed so that they land on the painted page. The order matters: the callback and the
// controls are set up first, then a forced redraw runs, and only then are the pixels copied. The
// saving step looks through the installed GDI+ encoders for the PNG one and reports false when
// there is none or the save fails.
bool SavePng(HBITMAP bitmap, const wchar_t* path) {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    // GDI+ asks for one block of size bytes, more than count entries take, because the strings
    // that the entries point to lie in the same block. The buffer must therefore outlive the use
    // of codecs.
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(codecs[i].MimeType) == L"image/png") {
            Gdiplus::Bitmap image(bitmap, nullptr);
            return image.Save(path, &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
        }
    }
    return false;
}

TEST(Gallery, EveryWidgetAndPictureInOneWindow) {
    // Set before the host and controls are made, since the coordinates below are plain pixel
    // numbers.
    EUI::SetScale(1.0f);
    Host gallery(1400, 1040, 0, 0);
    // Each row is a picture's resource id and its top left corner; the paint callback walks the
    // table.
    const struct {
        UINT id;
        int x, y;
    } pictures[] = {
        {228, 840, 40},  {319, 930, 60},   {317, 970, 66},   {255, 1110, 66},  {227, 1150, 70},
        {251, 1180, 68}, {238, 1230, 30},  {222, 840, 140},  {220, 870, 140},  {229, 910, 130},
        {237, 960, 130}, {236, 1010, 130}, {230, 1070, 130}, {234, 1120, 130}, {233, 1170, 130},
    };
    // Captures pictures by reference, so it may run only while this test body is active.
    gallery.paint = [&](HDC dc) {
        // The home page as it will look: background, logo, folder field frame, warning mark.
        DrawFramedRect(dc, RECT{10, 10, 812, 512}, RGB(255, 255, 255), RGB(0xB1, 0xB4, 0xB3), PS_SOLID, 1);
        // The picture's 800 by 500 area lies one pixel inside the frame drawn before it, so the
        // border stays visible.
        DrawResourceImage(dc, 223, RECT{11, 11, 811, 511}, false, false, 1);
        DrawResourceImage(dc, 228, RECT{374, 92, 446, 164}, true, false, 1);
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(0xEB, 0xEB, 0xEB));
        // The old pen and brush are kept and put back below, because GDI does not delete a pen
        // that is still selected into a device context. The white brush is a stock object and
        // needs no deletion.
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        // Spans 130 to 690 across and 426 to 462 down, so the edit field (232 to 594) and the
        // browse button (654 to 678) made below sit inside it.
        RoundRect(dc, 130, 426, 690, 462, 15, 15);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        DrawResourceImage(dc, 227, RECT{293, 469, 307, 483}, true, false, 1);
        DrawPageText(dc, RECT{150, 433, 260, 455}, RGB(0xA3, 0xA3, 0xA3), L"安装目录:", 17, true, DT_SINGLELINE, false);
        DrawPageText(dc, RECT{311, 467, 700, 490}, RGB(0x25, 0x93, 0xED), L"请不要把程序安装在数据丢失的分区", 18,
                     false, DT_SINGLELINE, false);
        DrawPageText(dc, RECT{10, 180, 812, 220}, RGB(0x20, 0x22, 0x26), L"Savrana", 32, true,
                     DT_CENTER | DT_SINGLELINE, false);
        DrawPageText(dc, RECT{10, 216, 812, 240}, RGB(0xA3, 0xA3, 0xA3), L"快速安全地恢复数据", 18, false,
                     DT_CENTER | DT_SINGLELINE, false);
        // The progress page: three carousel slides side by side, shrunk, with their captions.
        for (int i = 0; i < 3; ++i) {
            // Gives 10, 285 and 560: slides 264 wide with gaps of 11 pixels.
            const int x = 10 + i * 275;
            std::unique_ptr<CPngPicture> slide = LoadPngResource(224 + i);
            // Slides have consecutive ids 224, 225, 226, while captions take every second one:
            // 321, 323, 325.
            std::unique_ptr<CPngPicture> caption = LoadPngResource(321 + 2 * i);
            if (slide && caption) {
                Gdiplus::Graphics g(dc);
                g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
                g.DrawImage(slide->get(), x, 530, 264, 165);
                // The slide's 264 by 165 is 33 percent of an 800 by 500 page, and the caption
                // shrinks by the same factor. Multiplying comes first, as 33 / 100 alone is 0 in
                // integers.
                g.DrawImage(caption->get(), x + 20, 579, caption->width() * 33 / 100, caption->height() * 33 / 100);
            }
        }
        // The finished page's marks and the picture set.
        for (const auto& p : pictures) {
            DrawResourceImage(dc, p.id, RECT{p.x, p.y, p.x + 1, p.y + 1}, false, false, 1);
        }
        FillRounded(dc, RECT{840, 330, 1340, 342}, RGB(0xEA, 0xF1, 0xFF), 2);
        // Fills 340 of the track's 500 pixels, 68 percent, to agree with the 128 of 186 MB in the
        // text. Track, fill and outline are drawn in that order so that the outline ends up on
        // top.
        FillRounded(dc, RECT{840, 330, 1180, 342}, RGB(0x1F, 0x55, 0xC2), 2);
        DrawRoundedOutline(dc, RECT{840, 330, 1340, 342}, RGB(0x2D, 0x81, 0xFF), 2, 1);
        DrawPageText(dc, RECT{840, 300, 1340, 322}, RGB(0x29, 0x29, 0x29), L"下载中...  128MB/186MB", 16, true,
                     DT_SINGLELINE, false);
        DrawResourceImage(dc, 238, RECT{10, 720, 812, 820}, true, false, 1);
        DrawPageText(dc, RECT{10, 830, 812, 860}, RGB(0x66, 0x66, 0x66), L"Savrana已安装完成", 19, false,
                     DT_CENTER | DT_SINGLELINE, false);
    };
    HWND install = gallery.Child(L"BUTTON", L"立即安装", BS_PUSHBUTTON, 291, 310, 240, 48, 1011);
    // The skins are locals declared after gallery: they last through the redraw and the copy, and
    // are destroyed before it.
    EUI::CUIButton installSkin;
    installSkin.Attach(install);
    installSkin.SetFillColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF),
                              RGB(0xCC, 0xCC, 0xCC));
    installSkin.SetFrameColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF),
                               RGB(0xCC, 0xCC, 0xCC), 1);
    installSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    installSkin.SetFont(EUI::ScaleFontSize(18), EUI::GetFaceName());
    HWND start = gallery.Child(L"BUTTON", L"立刻开始", BS_PUSHBUTTON, 311, 880, 200, 48, 1004);
    EUI::CUIButton startSkin;
    startSkin.Attach(start);
    startSkin.SetFillColors(RGB(0x46, 0x83, 0xFF), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF), RGB(0xF0, 0xF2, 0xF5));
    startSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    startSkin.SetFont(EUI::ScaleFontSize(18), EUI::GetFaceName());
    HWND cancel = gallery.Child(L"BUTTON", L"取消", BS_PUSHBUTTON, 840, 380, 76, 32, 1031);
    EUI::CUIButton cancelSkin;
    cancelSkin.Attach(cancel);
    cancelSkin.SetFillColors(RGB(255, 255, 255), RGB(0xF8, 0xFA, 0xFF), RGB(0xF2, 0xF6, 0xFF), RGB(0xF0, 0xF2, 0xF5));
    cancelSkin.SetFrameColors(RGB(0xDA, 0xE1, 0xEB), RGB(0xCC, 0xD7, 0xEE), RGB(0xBA, 0xCB, 0xEE),
                              RGB(0xF0, 0xF2, 0xF5), 1);
    cancelSkin.SetTextColors(RGB(0x20, 0x22, 0x26), RGB(0x20, 0x22, 0x26), RGB(0x20, 0x22, 0x26),
                             RGB(0xB6, 0xB9, 0xBF));
    HWND ok = gallery.Child(L"BUTTON", L"确定", BS_PUSHBUTTON, 932, 380, 120, 32, 1030);
    EUI::CUIButton okSkin;
    okSkin.Attach(ok);
    okSkin.SetFillColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF), RGB(0xF0, 0xF2, 0xF5));
    okSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    HWND disabled = gallery.Child(L"BUTTON", L"已禁用", BS_PUSHBUTTON, 1068, 380, 100, 32, 1);
    EUI::CUIButton disabledSkin;
    disabledSkin.Attach(disabled);
    disabledSkin.SetFillColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF),
                               RGB(0xCC, 0xCC, 0xCC));
    disabledSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    // Disabled before the redraw, so the picture shows this state beside the enabled buttons.
    EnableWindow(disabled, FALSE);
    HWND bar = gallery.Child(PROGRESS_CLASSW, L"", 0, 840, 440, 300, 12, 2);
    // A progress bar starts with the range 0 to 100, so this is 60 percent.
    SendMessageW(bar, PBM_SETPOS, 60, 0);
    EUI::CUIProgress progress;
    progress.Attach(bar);
    // The negative height asks for the character height without internal leading. WM_SETFONT does
    // not hand over ownership, so the one font serves three controls and is deleted at the end of
    // the test.
    HFONT body =
        CreateFontW(-EUI::ScaleFontSize(18), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Segoe UI");
    HWND licence = gallery.Child(L"STATIC", L"", 0, 200, 372, 470, 22, 1010);
    CXHTMLStatic rich;
    rich.Subclass(licence);
    rich.SetBkColor(RGB(255, 255, 255));
    SendMessageW(licence, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
    SetWindowTextW(
        licence,
        L"安装或使用产品，即同意Pelio的最终用户<font color=\"#1F55C2\"><a href=\"https://example.com/t\"> "
        L"许可协议 </a></font>和<font color=\"#1F55C2\"><a href=\"https://example.com/p\"> 隐私政策</a></font>");
    HWND check = gallery.Child(L"BUTTON", L"", BS_AUTOCHECKBOX, 182, 375, 14, 14, 1016);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    HWND edit = gallery.Child(L"EDIT", L"C:\\Program Files (x86)\\Savrana", ES_AUTOHSCROLL, 232, 434, 362, 25, 1009);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
    HWND browse = gallery.Child(L"BUTTON", L"", BS_PUSHBUTTON, 654, 432, 24, 24, 1018);
    CImageButton browseButton;
    browseButton.Subclass(browse);
    // Takes the edit field's handle, so the field has to be created first.
    browseButton.SetImages(222, 220, edit);
    HWND minimise = gallery.Child(L"BUTTON", L"", BS_PUSHBUTTON, 714, 11, 48, 48, 1019);
    // Shares id 1004 with the start button; this test reaches both by handle, so the ids need not
    // differ. It starts at 762, where the 48 pixel wide minimise button at 714 ends.
    HWND close = gallery.Child(L"BUTTON", L"", BS_PUSHBUTTON, 762, 11, 48, 48, 1004);
    CTitleButton minimiseButton, closeButton;
    minimiseButton.Subclass(minimise);
    minimiseButton.SetImages(229, 237, 236, SC_MINIMIZE, gallery.hwnd);
    closeButton.Subclass(close);
    closeButton.SetImages(230, 234, 233, SC_CLOSE, gallery.hwnd);
    // Sent by hand because the test moves no pointer: the close button is told of a hover before
    // the redraw, the minimise button is not.
    SendMessageW(close, WM_MOUSEHOVER, 0, 0);
    HWND link = gallery.Child(L"STATIC", L"手动下载", 0, 1190, 384, 120, 22, 7);
    CMyStatic linkStatic;
    linkStatic.Subclass(link);
    linkStatic.SetTextColor(RGB(0x1F, 0x55, 0xC2));
    linkStatic.SetFormat(DT_SINGLELINE | DT_VCENTER);
    SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
    // RDW_UPDATENOW has the window and its children painted before the call returns; Pump then
    // handles what is still queued. Without this the copy below could catch unpainted areas.
    RedrawWindow(gallery.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();

    RECT client;
    GetClientRect(gallery.hwnd, &client);
    HDC windowDc = GetDC(gallery.hwnd);
    EUI::COffscreen shot(windowDc, client.right, client.bottom);
    BitBlt(shot.dc(), 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
    ReleaseDC(gallery.hwnd, windowDc);
    // Only borrowed: the bitmap belongs to shot and must not be deleted here.
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(shot.dc(), OBJ_BITMAP));
    // The relative path puts the file in the current directory. EXPECT lets the pixel check and
    // the font's deletion still run after a failed save.
    EXPECT_TRUE(SavePng(bitmap, L"widgets.png"));
    // The install button sits on the page in the product blue.
    EXPECT_EQ(PixelOf(install, 10, 24), kBlue);
    DeleteObject(body);
}

}  // namespace
