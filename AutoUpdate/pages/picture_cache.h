// Pictures of the pages, decoded once and kept while the page shows. The progress page repaints
// every 100 ms; decoding its full-window PNGs from the resources at every paint cost more than
// the painting itself. Drawing follows DrawResourceImage's placement exactly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "draw_helpers.h"
#include "picture_layout.h"

// A top-down 32-bit DIB section selected into its own memory DC, its pixels open to the program.
class CDibSurface {
public:
    CDibSurface(int width, int height);
    ~CDibSurface();
    CDibSurface(const CDibSurface&) = delete;
    CDibSurface& operator=(const CDibSurface&) = delete;
    explicit operator bool() const { return dc_ != nullptr && bits_ != nullptr; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Row y starts at bits() + y * width(); GDI must be done with the surface (GdiFlush).
    uint32_t* bits() const { return bits_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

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
    // colour matrix over every pixel of every frame (and Wine does that in software). Only the
    // placed copy is kept, not the decoded picture.
    bool Blend(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically, float opacity);
    // On a surface filled with one opaque colour: Blend(from, fromOpacity), then Blend(to,
    // toOpacity), both at the corner of rect, with the same pixels, in one pass over the
    // surface. For two opaque pictures of one size; false (nothing drawn) otherwise.
    bool CrossFade(const CDibSurface& surface, COLORREF fill, UINT from, float fromOpacity, UINT to, float toOpacity,
                   const RECT& rect);
    // Lets everything go (a hidden page); what is drawn next is decoded again.
    void Release();
    // Lets the placed copies of this picture go that are only a decoding away, at every size;
    // a scaled copy (a GDI+ scaling, which Wine runs in software, a third of a second for a
    // full-window picture at 1.5) is kept.
    void ReleaseUnscaledLayers(UINT id);

private:
    // A picture at one placed size, premultiplied.
    struct Layer {
        Layer(const Gdiplus::Bitmap& picture, int width, int height);
        CDibSurface surface;
        bool ok = false;
        bool opaque = false;
        bool scaled = false;
    };
    struct LayerKey {
        UINT id;
        int width, height;
        bool operator<(const LayerKey& o) const {
            return id != o.id ? id < o.id : width != o.width ? width < o.width : height < o.height;
        }
    };
    // The layer of id at its place in rect (created when missing); nullptr when the picture
    // cannot be had; its placement in *placed.
    const Layer* PlacedLayer(UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically,
                             PictureRect* placed);
    std::map<UINT, std::unique_ptr<CPngPicture>> pictures_;
    std::map<UINT, SIZE> sizes_;
    std::map<LayerKey, std::unique_ptr<Layer>> layers_;
};
