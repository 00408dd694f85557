#include "picture_cache.h"

#include "picture_layout.h"

namespace {

// GDI+ blends premultiplied pixels without converting them at every draw; the decoded PNG is
// converted once. The pixels drawn are the same.
std::unique_ptr<CPngPicture> Premultiplied(std::unique_ptr<CPngPicture> decoded) {
    if (!decoded) {
        return decoded;
    }
    auto converted = std::make_unique<Gdiplus::Bitmap>(decoded->width(), decoded->height(), PixelFormat32bppPARGB);
    if (converted->GetLastStatus() != Gdiplus::Ok) {
        return decoded;
    }
    {
        Gdiplus::Graphics graphics(converted.get());
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        if (graphics.DrawImage(decoded->get(), 0, 0, decoded->width(), decoded->height()) != Gdiplus::Ok) {
            return decoded;
        }
    }
    return std::make_unique<CPngPicture>(std::move(converted), nullptr);
}

}  // namespace

const CPngPicture* CPictureCache::Get(UINT id) {
    auto found = pictures_.find(id);
    if (found == pictures_.end()) {
        found = pictures_.emplace(id, Premultiplied(LoadPngResource(id))).first;
    }
    return found->second.get();
}

bool CPictureCache::Draw(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically,
                         float opacity, RECT* drawn) {
    if (dc == nullptr) {
        return false;
    }
    Gdiplus::Graphics graphics(dc);
    return Draw(graphics, id, rect, centreHorizontally, centreVertically, opacity, drawn);
}

bool CPictureCache::Draw(Gdiplus::Graphics& graphics, UINT id, const RECT& rect, bool centreHorizontally,
                         bool centreVertically, float opacity, RECT* drawn) {
    const CPngPicture* picture = Get(id);
    if (picture == nullptr) {
        return false;
    }
    const PictureRect target{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    const PictureRect placed = PlacePicture(picture->width(), picture->height(), IsHighResolutionMode(), target,
                                            centreHorizontally, centreVertically);
    if (drawn != nullptr) {
        *drawn = RECT{placed.left, placed.top, placed.left + placed.width, placed.top + placed.height};
    }
    if (opacity <= 0.0f) {
        return true;  // fully transparent: nothing to blend
    }
    // At natural size every mode gives the same pixels; only scaling needs the expensive one.
    const bool natural = placed.width == picture->width() && placed.height == picture->height();
    graphics.SetInterpolationMode(natural ? Gdiplus::InterpolationModeNearestNeighbor
                                          : Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    const Gdiplus::Rect destination(placed.left, placed.top, placed.width, placed.height);
    Gdiplus::Status status;
    if (opacity >= 1.0f) {
        status = graphics.DrawImage(picture->get(), destination, 0, 0, picture->width(), picture->height(),
                                    Gdiplus::UnitPixel);
    } else {
        Gdiplus::ColorMatrix matrix = {
            {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, opacity, 0}, {0, 0, 0, 0, 1}}};
        Gdiplus::ImageAttributes attributes;
        attributes.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
        status = graphics.DrawImage(picture->get(), destination, 0, 0, picture->width(), picture->height(),
                                    Gdiplus::UnitPixel, &attributes);
    }
    return status == Gdiplus::Ok;
}
