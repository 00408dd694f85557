// The toolkit's drawing primitives.
#include <iterator>

#include "display.h"
#include "scoped_gdi.h"
#include "ui_paint.h"
#include "ui_widgets.h"

namespace EUI {
namespace {

// Shared by the whole process: the session's constructor and destructor write it, Started reads
// it.
bool g_gdiplusStarted = false;

}  // namespace

// Shared with the application's drawing helpers (eui/ui_paint.h).
void MakeOwnerDrawn(HWND button) {
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    // Button types are numbers in the low bits, not separate flags, so the old type has to be
    // cleared before the new one is put in.
    SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
}

Gdiplus::Color Opaque(COLORREF c) {
    return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

// Walks the outline clockwise from the top left. GDI+ measures angles clockwise from the positive
// x axis, so 270 is the top of a circle. For 0, 0, 20, 10 and r 4, the top edge runs from x 4 to
// 16 and the first arc's box starts at x 12. The radius is not clamped; twice its value has to fit
// into both sides.
void RoundedPath(Gdiplus::GraphicsPath& path, int left, int top, int right, int bottom, int r) {
    if (r <= 0) {
        path.AddRectangle(Gdiplus::Rect(left, top, right - left, bottom - top));
        return;
    }
    const int d = 2 * r;
    path.AddLine(left + r, top, right - r, top);
    path.AddArc(right - d, top, d, d, 270, 90);
    path.AddLine(right, top + r, right, bottom - r);
    path.AddArc(right - d, bottom - d, d, d, 0, 90);
    path.AddLine(right - r, bottom, left + r, bottom);
    path.AddArc(left, bottom - d, d, d, 90, 90);
    path.AddLine(left, bottom - r, left, top + r);
    path.AddArc(left, top, d, d, 180, 90);
    // Closing joins the end to the start, so a pen draws a corner there instead of two line ends.
    path.CloseFigure();
}

// ---- GDI+ session ----

CGdiplusSession::CGdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    g_gdiplusStarted = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

CGdiplusSession::~CGdiplusSession() {
    // Shutdown must pair with a successful start, and GDI+ objects have to be gone by then.
    if (g_gdiplusStarted) {
        Gdiplus::GdiplusShutdown(token_);
        g_gdiplusStarted = false;
    }
}

bool CGdiplusSession::Started() {
    return g_gdiplusStarted;
}

// ---- off-screen bitmap ----

COffscreen::COffscreen(HDC reference, int width, int height) : width_(width), height_(height) {
    // An empty size creates nothing; the object then tests false and CopyTo returns FALSE.
    if (width <= 0 || height <= 0) {
        return;
    }
    dc_ = CreateCompatibleDC(reference);
    if (dc_ == nullptr) {
        return;
    }
    // The bitmap is made from the reference, not from dc_: a new memory DC holds a monochrome
    // bitmap, and one compatible with it would lose its colours.
    bitmap_ = CreateCompatibleBitmap(reference, width, height);
    if (bitmap_ != nullptr) {
        previous_ = SelectObject(dc_, bitmap_);
    }
}

COffscreen::~COffscreen() {
    if (dc_ != nullptr && previous_ != nullptr) {
        // A bitmap cannot be deleted while it is selected, so the DC's first bitmap goes back in
        // before the deletions.
        SelectObject(dc_, previous_);
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
    if (dc_ != nullptr) {
        DeleteDC(dc_);
    }
}

BOOL COffscreen::CopyTo(HDC target, int x, int y) const {
    return *this && BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}

RECT CBufferedPaint::ClientOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

CBufferedPaint::CBufferedPaint(HWND window)
    : paint_(window), client_(ClientOf(window)), offscreen_(paint_.dc(), client_.right, client_.bottom) {}

// This body runs before the members are destroyed, so the copy happens while the paint is still
// open. The bitmap then goes before paint_, in reverse order of declaration.
CBufferedPaint::~CBufferedPaint() {
    if (offscreen_) {
        offscreen_.CopyTo(paint_.dc());
    }
}

// ---- drawing primitives ----

HFONT CUIPaint::CreateUIFont(const UIFont& font) const {
    LOGFONTW lf{};
    // Passed on unchanged, so the GDI rule applies: positive is the cell height, negative the
    // character height, 0 a default size.
    lf.lfHeight = font.height;
    lf.lfWeight = font.bold ? 900 : 400;
    lf.lfItalic = font.italic ? 1 : 0;
    lf.lfUnderline = font.underline ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    // The copy is cut to 31 characters and a terminator, though the source field holds 64.
    lstrcpynW(lf.lfFaceName, font.face[0] ? font.face : GetFaceName(), LF_FACESIZE);
    // The caller owns the font and has to delete it.
    return CreateFontIndirectW(&lf);
}

// Opaque text output without any text fills the rectangle with the background colour, so no brush
// has to be created. The old background colour is put back afterwards.
BOOL CUIPaint::FillSolidRect(HDC dc, const RECT& rect, COLORREF colour) const {
    const COLORREF old = SetBkColor(dc, colour);
    const BOOL ok = ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
    return ok;
}

BOOL CUIPaint::DrawRectOutline(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int penWidth) const {
    const util::scoped_gdi_object pen(CreatePen(PS_SOLID, penWidth, colour));
    if (!pen) {
        return FALSE;
    }
    // Declared after the pen, so it ends first and the pen is no longer selected when it is
    // deleted.
    const util::scoped_select_object selected(dc, pen.get());
    // The line runs one pixel inside the given edges: 0, 0, 10, 10 is drawn from 1, 1 to 9, 9. The
    // fifth point repeats the first to close the outline.
    const POINT points[] = {{left + 1, top + 1},
                            {right - 1, top + 1},
                            {right - 1, bottom - 1},
                            {left + 1, bottom - 1},
                            {left + 1, top + 1}};
    return Polyline(dc, points, static_cast<int>(std::size(points)));
}

BOOL CUIPaint::DrawTextIn(HDC dc, const RECT& rect, const wchar_t* text, COLORREF colour, DWORD style, HFONT font,
                          BOOL opaque, BOOL noPrefix, BOOL ellipsis) const {
    if (text == nullptr) {
        return FALSE;
    }
    UINT format = 0;
    // Any non-zero bit in a byte turns its option on, matching the layout of MakeTextStyle.
    if (style & 0xFFu) {
        format |= DT_RIGHT;
    }
    if (style & 0xFF00u) {
        format |= DT_CENTER;
    }
    if (style & 0xFF0000u) {
        format |= DT_VCENTER;
    }
    // Vertical centring works only together with single line; wrapped text starts at the top.
    format |= (style & 0xFF000000u) ? DT_SINGLELINE : DT_WORDBREAK;
    if (noPrefix) {
        format |= DT_NOPREFIX;
    }
    if (ellipsis) {
        format |= DT_END_ELLIPSIS;
    }
    const COLORREF oldColour = SetTextColor(dc, colour);
    const int oldMode = SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    int height = 0;
    {
        const util::scoped_select_object selected(
            dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEVICE_DEFAULT_FONT));
        // DrawTextW takes a rectangle it may change, so it gets a copy.
        RECT r = rect;
        height = DrawTextW(dc, text, -1, &r, format);
    }
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    // A height of 0 means failure unless there was nothing to draw, so empty text counts as
    // success.
    return height != 0 || text[0] == L'\0';
}

BOOL CUIPaint::DrawRoundRectOutline(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int penWidth,
                                    int radius) const {
    Gdiplus::Graphics graphics(dc);
    if (graphics.GetLastStatus() != Gdiplus::Ok) {
        return FALSE;
    }
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    RoundedPath(path, left, top, right, bottom, radius);
    Gdiplus::Pen pen(Opaque(colour), static_cast<Gdiplus::REAL>(penWidth));
    return graphics.DrawPath(&pen, &path) == Gdiplus::Ok;
}

BOOL CUIPaint::FillRoundRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int radius,
                             BOOL gradient, COLORREF second, int gradientMode) const {
    Gdiplus::Graphics graphics(dc);
    if (graphics.GetLastStatus() != Gdiplus::Ok) {
        return FALSE;
    }
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    RoundedPath(path, left, top, right, bottom, radius);
    if (gradient) {
        // The gradient is laid out from the origin of dc, not from left and top. It is 5 pixels
        // wider than the shape, so at mode 0 a shape 100 wide drawn at x 0 ends at 100/105 of the
        // way to the second colour.
        Gdiplus::LinearGradientBrush brush(Gdiplus::Rect(0, 0, right - left + 5, bottom - top), Opaque(colour),
                                           Opaque(second), static_cast<Gdiplus::LinearGradientMode>(gradientMode));
        return graphics.FillPath(&brush, &path) == Gdiplus::Ok;
    }
    Gdiplus::SolidBrush brush(Opaque(colour));
    return graphics.FillPath(&brush, &path) == Gdiplus::Ok;
}

// Picks the drawing call by kind. A missing picture gives FALSE and leaves dc as it was.
BOOL CUIPaint::DrawImage(HDC dc, const CUIImage* image, int x, int y) const {
    if (image == nullptr) {
        return FALSE;
    }
    const UIImageSize& size = image->m_size;
    if (size.kind == kImagePng) {
        Gdiplus::Bitmap* png = static_cast<const CUIImageEx*>(image)->m_png.get();
        if (png == nullptr) {
            return FALSE;
        }
        Gdiplus::Graphics graphics(dc);
        // Stretches the decoded picture to the scaled size stored when it was loaded.
        return graphics.DrawImage(png, x, y, size.width, size.height) == Gdiplus::Ok;
    }
    if (image->m_handle == nullptr) {
        return FALSE;
    }
    if (size.kind == kImageIcon) {
        return DrawIconEx(dc, x, y, static_cast<HICON>(image->m_handle), size.width, size.height, 0, nullptr,
                          DI_NORMAL);
    }
    HDC source = CreateCompatibleDC(dc);
    if (source == nullptr) {
        return FALSE;
    }
    BOOL ok = FALSE;
    {
        const util::scoped_select_object selected(source, image->m_handle);
        // Copied pixel for pixel; the inner scope takes the bitmap out of the memory DC before
        // that DC is deleted.
        ok = BitBlt(dc, x, y, size.width, size.height, source, 0, 0, SRCCOPY);
    }
    DeleteDC(source);
    return ok;
}

// Draws one frame of a strip whose frames lie side by side, counted from 0 at the left. The index
// is not checked against the width of the strip.
BOOL CUIPaint::DrawImageFrame(HDC dc, const CUIImage* image, int x, int y, int frameWidth, int index,
                              COLORREF background) const {
    if (image == nullptr || frameWidth <= 0) {
        return FALSE;
    }
    const UIImageSize& size = image->m_size;
    if (size.kind == kImagePng) {
        Gdiplus::Bitmap* png = static_cast<const CUIImageEx*>(image)->m_png.get();
        // The width divides below, so 0 must be turned away here.
        if (png == nullptr || size.width <= 0) {
            return FALSE;
        }
        // The frame is composed over the background off screen and then copied, so transparent
        // edges blend with that colour and not with what dc showed before.
        COffscreen frame(dc, frameWidth, size.height);
        if (!frame) {
            return FALSE;
        }
        const RECT all{0, 0, frameWidth, size.height};
        FillSolidRect(frame.dc(), all, background);
        // The strip is stored scaled; its frame in the decoded picture's own pixels.
        const Gdiplus::REAL sourceFrame =
            static_cast<Gdiplus::REAL>(png->GetWidth()) * frameWidth / static_cast<Gdiplus::REAL>(size.width);
        Gdiplus::Graphics graphics(frame.dc());
        // With a picture 96 pixels wide, a stored width of 48 and frames of 16, sourceFrame is 32
        // and frame 2 starts at source pixel 64.
        graphics.DrawImage(
            png, Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(frameWidth), static_cast<Gdiplus::REAL>(size.height)),
            sourceFrame * index, 0, sourceFrame, static_cast<Gdiplus::REAL>(png->GetHeight()), Gdiplus::UnitPixel);
        return frame.CopyTo(dc, x, y);
    }
    // Icons are refused: they have no strip of frames to cut from.
    if (size.kind != kImageBitmap || image->m_handle == nullptr) {
        return FALSE;
    }
    HDC source = CreateCompatibleDC(dc);
    if (source == nullptr) {
        return FALSE;
    }
    BOOL ok = FALSE;
    {
        const util::scoped_select_object selected(source, image->m_handle);
        // Bitmap strips are not scaled, so frame 2 of width 16 starts at pixel 32.
        ok = BitBlt(dc, x, y, frameWidth, size.height, source, frameWidth * index, 0, SRCCOPY);
    }
    DeleteDC(source);
    return ok;
}

}  // namespace EUI
