// The toolkit's drawing primitives (Windows only): fonts, GDI+ for the process, off-screen
// bitmaps, rounded shapes, text and pictures.
#pragma once

#include "eui_windows.h"
#include "scoped_gdi.h"

namespace EUI {

class CUIImage;

struct UIFont {
    int height = 0;
    BYTE bold = 0;
    BYTE italic = 0;
    BYTE underline = 0;
    BYTE strikeOut = 0;
    wchar_t face[64] = {};  // empty: the current UI face
};

// Text style word of DrawTextIn, one byte per option.
constexpr DWORD MakeTextStyle(bool right, bool centre, bool vcentre, bool singleLine) {
    return (right ? 0x1u : 0u) | (centre ? 0x100u : 0u) | (vcentre ? 0x10000u : 0u) | (singleLine ? 0x1000000u : 0u);
}

// GDI+ for the process: started by the application before its first window, stopped at exit.
// The page helpers only use the high-resolution pictures when it started.
class CGdiplusSession {
public:
    CGdiplusSession();
    ~CGdiplusSession();
    CGdiplusSession(const CGdiplusSession&) = delete;
    CGdiplusSession& operator=(const CGdiplusSession&) = delete;
    static bool Started();

private:
    ULONG_PTR token_ = 0;
};

// An off-screen bitmap compatible with a device context, selected into its own memory DC.
class COffscreen {
public:
    COffscreen(HDC reference, int width, int height);
    ~COffscreen();
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;
    explicit operator bool() const { return dc_ != nullptr && bitmap_ != nullptr; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    BOOL CopyTo(HDC target, int x = 0, int y = 0) const;

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// A window's paint through an off-screen bitmap of its client area: BeginPaint at the start,
// drawing on dc(), and when it goes the bitmap copied to the window and EndPaint. Without a
// bitmap (no memory for it) it is false and nothing reaches the window.
class CBufferedPaint {
public:
    explicit CBufferedPaint(HWND window);
    ~CBufferedPaint();
    CBufferedPaint(const CBufferedPaint&) = delete;
    CBufferedPaint& operator=(const CBufferedPaint&) = delete;
    explicit operator bool() const { return static_cast<bool>(offscreen_); }
    HDC dc() const { return offscreen_.dc(); }
    HDC screen() const { return paint_.dc(); }
    const RECT& client() const { return client_; }
    // The part of the window the paint was asked for.
    const RECT& requested() const { return paint_.info().rcPaint; }

private:
    static RECT ClientOf(HWND window);

    util::scoped_paint paint_;
    RECT client_;
    COffscreen offscreen_;
};

// Turns a push button into an owner-drawn one, whose face only its owner paints.
void MakeOwnerDrawn(HWND button);

// A colour as an opaque GDI+ colour.
Gdiplus::Color Opaque(COLORREF c);
// The rounded rectangle of the toolkit's rounded shapes: straight edges joined by quarter arcs
// of radius r (a plain rectangle when r is 0 or less).
void RoundedPath(Gdiplus::GraphicsPath& path, int left, int top, int right, int bottom, int r);

class CUIPaint {
public:
    HFONT CreateUIFont(const UIFont& font) const;
    BOOL FillSolidRect(HDC dc, const RECT& rect, COLORREF colour) const;
    BOOL DrawRectOutline(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int penWidth) const;
    BOOL DrawTextIn(HDC dc, const RECT& rect, const wchar_t* text, COLORREF colour, DWORD style, HFONT font,
                    BOOL opaque, BOOL noPrefix, BOOL ellipsis) const;
    BOOL DrawRoundRectOutline(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int penWidth,
                              int radius) const;
    BOOL FillRoundRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int radius,
                       BOOL gradient = FALSE, COLORREF second = 0, int gradientMode = 0) const;
    BOOL DrawImage(HDC dc, const CUIImage* image, int x, int y) const;
    BOOL DrawImageFrame(HDC dc, const CUIImage* image, int x, int y, int frameWidth, int index,
                        COLORREF background) const;
};

}  // namespace EUI
