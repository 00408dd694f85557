// Pictures of the pages, decoded once and kept for the run. The progress page repaints every
// 100 ms; decoding its full-window PNGs from the resources at every paint cost more than the
// painting itself. Drawing follows DrawResourceImage's placement exactly.
#pragma once

#include <map>
#include <memory>

#include "draw_helpers.h"

class CPictureCache {
public:
    // Same arguments and result as DrawResourceImage.
    bool Draw(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically, float opacity,
              RECT* drawn = nullptr);
    // Draws into an existing GDI+ surface (one per paint instead of one per picture).
    bool Draw(Gdiplus::Graphics& graphics, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically,
              float opacity, RECT* drawn = nullptr);
    const CPngPicture* Get(UINT id);
    // Same placement and pixels as Draw, blended by GDI from a copy rendered once at its placed
    // size. The progress page cross-fades full-window pictures ten times a second: a constant-
    // opacity blend of ready premultiplied pixels is cheap integer work, where GDI+ runs its
    // colour matrix over every pixel of every frame (and Wine does that in software).
    bool Blend(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically, float opacity);

private:
    // A picture at one placed size in a top-down premultiplied 32-bit DIB section.
    class Layer {
    public:
        Layer(const CPngPicture& picture, int width, int height);
        ~Layer();
        Layer(const Layer&) = delete;
        Layer& operator=(const Layer&) = delete;
        explicit operator bool() const { return dc_ != nullptr && bitmap_ != nullptr; }
        HDC dc() const { return dc_; }

    private:
        HDC dc_ = nullptr;
        HBITMAP bitmap_ = nullptr;
        HGDIOBJ previous_ = nullptr;
    };
    struct LayerKey {
        UINT id;
        int width, height;
        bool operator<(const LayerKey& o) const {
            return id != o.id ? id < o.id : width != o.width ? width < o.width : height < o.height;
        }
    };
    std::map<UINT, std::unique_ptr<CPngPicture>> pictures_;
    std::map<LayerKey, std::unique_ptr<Layer>> layers_;
};
