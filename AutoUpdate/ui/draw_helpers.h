// Drawing and resource helpers shared by the pages, the message box and the picture buttons:
// PNG pictures from the program's resources (normal and high-resolution sets), framed and
// rounded shapes, and texts measured and drawn in the UI face.
#pragma once

#include <memory>
#include <string>

#include "eui_windows.h"
#include "picture_ids.h"

// High-resolution pictures are used when the display is scaled and GDI+ started.
bool IsHighResolutionMode();
// The id of a picture pair that suits the current mode.
inline UINT PictureId(UINT normal, UINT highResolution) {
    return IsHighResolutionMode() ? highResolution : normal;
}
inline UINT PictureId(PicturePair picture) {
    return PictureId(picture.normal, picture.high);
}

// A decoded PNG resource; the decoder may read its memory stream for as long as it lives.
class CPngPicture {
public:
    CPngPicture(std::unique_ptr<Gdiplus::Bitmap> bitmap, IStream* stream)
        : bitmap_(std::move(bitmap)), stream_(stream) {}
    ~CPngPicture();
    CPngPicture(const CPngPicture&) = delete;
    CPngPicture& operator=(const CPngPicture&) = delete;
    Gdiplus::Bitmap* get() const { return bitmap_.get(); }
    int width() const { return static_cast<int>(bitmap_->GetWidth()); }
    int height() const { return static_cast<int>(bitmap_->GetHeight()); }

private:
    std::unique_ptr<Gdiplus::Bitmap> bitmap_;
    IStream* stream_;
};

// Nothing for id 0, a missing resource or a picture that does not decode.
std::unique_ptr<CPngPicture> LoadPngResource(UINT id);
// Draws the picture at its natural (scaled) size, positioned by the rectangle, with its alpha
// multiplied by opacity. Returns false when nothing was drawn; where it went in *drawn.
bool DrawResourceImage(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically, float opacity,
                       RECT* drawn = nullptr);
void DrawFramedRect(HDC dc, const RECT& rect, COLORREF fill, COLORREF frame, int penStyle, int penWidth);
void FillSolidRect(HDC dc, const RECT& rect, COLORREF colour);
// Anti-aliased rounded shapes through GDI+.
bool DrawRoundedOutline(HDC dc, const RECT& rect, COLORREF colour, int radius, int width);
bool FillRounded(HDC dc, const RECT& rect, COLORREF colour, int radius);

int MeasureTextWidth(HDC dc, const std::wstring& text, int height);
int MeasureTextWidthEx(HDC dc, const std::wstring& text, bool bold, bool underline, const wchar_t* face, int height);
// Draws a page text in the language file's "FontName"/"FontSize" when it gives them, else
// in the UI face; a height of 0 means the default size.
void DrawPageText(HDC dc, const RECT& rect, COLORREF colour, const std::wstring& text, int height, bool bold,
                  UINT format, bool underline);
