#include "picture_cache.h"

#include <cstring>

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

CPictureCache::Layer::Layer(const CPngPicture& picture, int width, int height) {
    // The cached picture is already premultiplied: at natural size its pixels are taken as they
    // are (drawing it into another premultiplied bitmap first darkens its soft edges); a scaled
    // size is rendered once with the settings Draw uses for it.
    std::unique_ptr<Gdiplus::Bitmap> scaled;
    Gdiplus::Bitmap* source = picture.get();
    if (width != picture.width() || height != picture.height()) {
        scaled = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
        if (scaled->GetLastStatus() != Gdiplus::Ok) {
            return;
        }
        Gdiplus::Graphics graphics(scaled.get());
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        if (graphics.DrawImage(picture.get(), Gdiplus::Rect(0, 0, width, height), 0, 0, picture.width(),
                               picture.height(), Gdiplus::UnitPixel) != Gdiplus::Ok) {
            return;
        }
        source = scaled.get();
    }
    Gdiplus::BitmapData data{};
    Gdiplus::Rect all(0, 0, width, height);
    if (source->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ != nullptr && bits != nullptr) {
        const auto* pixels = static_cast<const unsigned char*>(data.Scan0);
        auto* target = static_cast<unsigned char*>(bits);
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            std::memcpy(target + row * static_cast<std::size_t>(y),
                        pixels + static_cast<std::ptrdiff_t>(data.Stride) * y, row);
        }
    }
    source->UnlockBits(&data);
    if (bitmap_ == nullptr) {
        return;
    }
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_ != nullptr) {
        previous_ = SelectObject(dc_, bitmap_);
    }
}

CPictureCache::Layer::~Layer() {
    if (dc_ != nullptr) {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
}

bool CPictureCache::Blend(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically,
                          float opacity) {
    const CPngPicture* picture = Get(id);
    if (dc == nullptr || picture == nullptr) {
        return false;
    }
    const PictureRect target{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    const PictureRect placed = PlacePicture(picture->width(), picture->height(), IsHighResolutionMode(), target,
                                            centreHorizontally, centreVertically);
    if (opacity <= 0.0f || placed.width <= 0 || placed.height <= 0) {
        return true;  // fully transparent or empty: nothing to blend
    }
    const LayerKey key{id, placed.width, placed.height};
    auto found = layers_.find(key);
    if (found == layers_.end()) {
        found = layers_.emplace(key, std::make_unique<Layer>(*picture, placed.width, placed.height)).first;
    }
    if (!*found->second) {
        return Draw(dc, id, rect, centreHorizontally, centreVertically, opacity);
    }
    const float clamped = opacity >= 1.0f ? 1.0f : opacity;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(clamped * 255.0f + 0.5f), AC_SRC_ALPHA};
    return GdiAlphaBlend(dc, placed.left, placed.top, placed.width, placed.height, found->second->dc(), 0, 0,
                         placed.width, placed.height, blend) != FALSE;
}
