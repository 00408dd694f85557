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

private:
    std::map<UINT, std::unique_ptr<CPngPicture>> pictures_;
};
