/*
 * Draws pictures, shapes and text into a device context that the caller supplies. A picture goes
 * from the resources through a memory stream into a GDI+ bitmap, gets its place from PlacePicture
 * and is drawn with a colour matrix that carries the opacity. Plain rectangles use GDI and rounded
 * ones GDI+, which must be started before the picture and rounded functions are called. Fonts,
 * pens and brushes are made for a single call, and each guard that selects one is declared after
 * its owner so that it ends first.
 */
#include "draw_helpers.h"

#include "display.h"
#include "localization.h"
#include "picture_layout.h"
#include "scoped_gdi.h"
#include "ui_message.h"
#include "ui_text_measure.h"

namespace {

// The caller owns the returned font. A null or empty face falls back to the interface face, and a
// longer name is cut to fit LF_FACESIZE with its terminator.
HFONT MakeFont(int height, int weight, bool underline, const wchar_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_CHARACTER_PRECIS;
    lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    lstrcpynW(lf.lfFaceName, face != nullptr && face[0] ? face : EUI::GetFaceName(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

int TextWidth(HDC dc, const std::wstring& text, HFONT font) {
    if (dc == nullptr || font == nullptr) {
        return 0;
    }
    const util::scoped_select_object selected(dc, font);
    // Starts at zero so that a failed measurement yields a width of 0.
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

using EUI::Opaque;

void RoundedPath(Gdiplus::GraphicsPath& path, const RECT& rect, int r) {
    EUI::RoundedPath(path, rect.left, rect.top, rect.right, rect.bottom, r);
}

}  // namespace

bool IsHighResolutionMode() {
    return EUI::IsHighDpi() && EUI::CGdiplusSession::Started();
}

CPngPicture::~CPngPicture() {
    // The bitmap goes before the stream because its decoder may still read from it. The Release
    // gives back the reference that the constructor took over.
    bitmap_.reset();
    if (stream_ != nullptr) {
        stream_->Release();
    }
}

std::unique_ptr<CPngPicture> LoadPngResource(UINT id) {
    if (id == 0) {
        return nullptr;
    }
    // A null name means the executable of the process, so that is where the pictures are looked
    // up.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (info == nullptr) {
        return nullptr;
    }
    HGLOBAL data = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const void* bytes = data != nullptr ? LockResource(data) : nullptr;
    if (bytes == nullptr || size == 0) {
        return nullptr;
    }
    // The stream owns a copy of the bytes, so the picture outlives any resource handle.
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
    if (stream == nullptr) {
        return nullptr;
    }
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(stream);
    // A GDI+ constructor cannot return an error; a picture that did not decode shows only in this
    // status.
    if (bitmap->GetLastStatus() != Gdiplus::Ok) {
        // Same order as in the destructor: the reader of the stream goes before the stream.
        bitmap.reset();
        stream->Release();
        return nullptr;
    }
    // From here the picture owns the stream reference, so it is not released in this function.
    return std::make_unique<CPngPicture>(std::move(bitmap), stream);
}

bool DrawResourceImage(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically, float opacity,
                       RECT* drawn) {
    // The picture is loaded and decoded anew for each call and freed on return.
    const std::unique_ptr<CPngPicture> picture = LoadPngResource(id);
    if (!picture || dc == nullptr) {
        return false;
    }
    // PictureRect takes a corner and a size where RECT has two corners: left 10, top 20, right
    // 110, bottom 70 becomes 10, 20, 100, 50.
    const PictureRect target{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    const PictureRect placed = PlacePicture(picture->width(), picture->height(), IsHighResolutionMode(), target,
                                            centreHorizontally, centreVertically);
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    // Only the fourth diagonal entry differs from the identity, so colours stay and alpha is
    // scaled: with an opacity of 0.5 an alpha of 200 becomes 100.
    Gdiplus::ColorMatrix matrix = {
        {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, opacity, 0}, {0, 0, 0, 0, 1}}};
    Gdiplus::ImageAttributes attributes;
    // Without it the scaled picture fades toward transparent along its edges.
    attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    attributes.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
    // The source is the whole bitmap in pixels and the destination has an explicit size, so a
    // resolution stored in the PNG does not affect the result.
    const Gdiplus::Status status =
        graphics.DrawImage(picture->get(), Gdiplus::Rect(placed.left, placed.top, placed.width, placed.height), 0, 0,
                           picture->width(), picture->height(), Gdiplus::UnitPixel, &attributes);
    // The early return above leaves *drawn untouched; here the placed corner and size are turned
    // back into two corners.
    if (drawn != nullptr) {
        *drawn = RECT{placed.left, placed.top, placed.left + placed.width, placed.top + placed.height};
    }
    return status == Gdiplus::Ok;
}

void DrawFramedRect(HDC dc, const RECT& rect, COLORREF fill, COLORREF frame, int penStyle, int penWidth) {
    const util::scoped_gdi_object brush(CreateSolidBrush(fill));
    const util::scoped_gdi_object pen(CreatePen(penStyle, penWidth, frame));
    // Guards end in reverse order of declaration, so the selections end before the pen and the
    // brush do; GDI does not delete an object that is still selected.
    const util::scoped_select_object brushSelected(dc, brush.get());
    const util::scoped_select_object penSelected(dc, pen.get());
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
}

void FillSolidRect(HDC dc, const RECT& rect, COLORREF colour) {
    const COLORREF old = SetBkColor(dc, colour);
    // With ETO_OPAQUE and no characters this only fills the rectangle with the background colour,
    // which saves creating a brush.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

bool DrawRoundedOutline(HDC dc, const RECT& rect, COLORREF colour, int radius, int width) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    RoundedPath(path, rect, radius);
    // GDI+ centres a pen on its path, so a width of 2 puts one unit on each side of it.
    Gdiplus::Pen pen(Opaque(colour), static_cast<Gdiplus::REAL>(width));
    return graphics.DrawPath(&pen, &path) == Gdiplus::Ok;
}

bool FillRounded(HDC dc, const RECT& rect, COLORREF colour, int radius) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    RoundedPath(path, rect, radius);
    Gdiplus::SolidBrush brush(Opaque(colour));
    return graphics.FillPath(&brush, &path) == Gdiplus::Ok;
}

int MeasureTextWidth(HDC dc, const std::wstring& text, int height) {
    if (dc == nullptr) {
        return 0;
    }
    const util::scoped_gdi_object font(MakeFont(MeasureFontHeight(height), FW_NORMAL, false, EUI::GetFaceName()));
    // Entities are replaced first because "&lt;" takes the width of one character on screen, not
    // of four.
    return TextWidth(dc, ReplaceEntities(text), static_cast<HFONT>(font.get()));
}

// Unlike MeasureTextWidth, this takes the height as given, 16 included, and accepts a null face,
// which MakeFont replaces.
int MeasureTextWidthEx(HDC dc, const std::wstring& text, bool bold, bool underline, const wchar_t* face, int height) {
    if (dc == nullptr) {
        return 0;
    }
    const util::scoped_gdi_object font(MakeFont(height, bold ? FW_BOLD : FW_NORMAL, underline, face));
    return TextWidth(dc, ReplaceEntities(text), static_cast<HFONT>(font.get()));
}

void DrawPageText(HDC dc, const RECT& rect, COLORREF colour, const std::wstring& text, int height, bool bold,
                  UINT format, bool underline) {
    if (dc == nullptr) {
        return;
    }
    ILang* lang = GetLang();
    const std::wstring fontName = lang != nullptr ? lang->GetText(L"FontName") : std::wstring();
    const std::wstring fontSize = lang != nullptr ? lang->GetText(L"FontSize") : std::wstring();
    wchar_t face[32] = {};
    lstrcpynW(face, fontName.empty() ? EUI::GetFaceName() : fontName.c_str(), 32);
    // The language file's size counts only when the caller passes 0, while its face applies at any
    // height.
    if (height == 0) {
        height = fontSize.empty() ? EUI::DefaultFontSize() : _wtoi(fontSize.c_str());
    }
    const util::scoped_gdi_object font(MakeFont(height, bold ? FW_BOLD : FW_NORMAL, underline, face));
    const util::scoped_select_object selected(dc, font.get());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    // DrawTextW takes a writable rectangle and changes it when format holds DT_CALCRECT, so it
    // gets a copy.
    RECT r = rect;
    // No entities are replaced here, unlike in the measuring functions; DrawTextW itself reads '&'
    // as a mnemonic prefix unless format holds DT_NOPREFIX.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}
