/*
 * Puts PNG resources on a device context along two routes that share one placement rule,
 * PlacePicture. Draw takes decoded, premultiplied bitmaps from pictures_ through Get and lets GDI+
 * scale and blend them at every call. Blend and CrossFade go through PlacedLayer, which renders a
 * picture once at its placed size into a CDibSurface, keeps it in layers_ and remembers the
 * natural size in sizes_. Blend hands that layer to GdiAlphaBlend and falls back to Draw when
 * there is none; CrossFade mixes two opaque layers by direct pixel access. The maps have no lock,
 * so calls on one cache must not overlap.
 */
#include "picture_cache.h"

#include <emmintrin.h>

#include <climits>
#include <iterator>

namespace {

// GDI+ blends premultiplied pixels without converting them at every draw; the decoded PNG is
// converted once. The pixels drawn are the same.
std::unique_ptr<CPngPicture> Premultiplied(std::unique_ptr<CPngPicture> decoded) {
    if (!decoded) {
        return decoded;
    }
    auto converted = std::make_unique<Gdiplus::Bitmap>(decoded->width(), decoded->height(), PixelFormat32bppPARGB);
    if (converted->GetLastStatus() != Gdiplus::Ok) {
        // A failed conversion is not an error: the unconverted picture still draws, only with more
        // work per draw.
        return decoded;
    }
    {
        // The inner block ends the Graphics before its bitmap is moved into the result.
        Gdiplus::Graphics graphics(converted.get());
        // Source copy stores colour and alpha as they are instead of blending them over the new
        // bitmap.
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        // Width and height are passed explicitly because GDI+ would otherwise size the image by
        // the resolution stored in the PNG.
        if (graphics.DrawImage(decoded->get(), 0, 0, decoded->width(), decoded->height()) != Gdiplus::Ok) {
            return decoded;
        }
    }
    return std::make_unique<CPngPicture>(std::move(converted), nullptr);
}

// The byte GdiAlphaBlend is given for an opacity; 0 draws nothing.
unsigned OpacityByte(float opacity) {
    if (opacity <= 0.0f) {
        return 0;
    }
    // Adding 0.5 rounds to nearest: 0.25 gives 63.75 + 0.5, so 64. An opacity below about 0.002
    // also ends up as 0.
    return opacity >= 1.0f ? 255u : static_cast<unsigned>(opacity * 255.0f + 0.5f);
}

// One channel of an opaque source blended with constant alpha a over d, rounded as GDI does.
unsigned BlendChannel(unsigned d, unsigned s, unsigned a) {
    // The two terms are rounded apart, so their sum can differ by one from a single division. It
    // cannot pass 255: with s = d = 255 the terms are exactly a and 255 - a.
    return (s * a + 127) / 255 + (d * (255 - a) + 127) / 255;
}

// CrossFade's pixels, four at a time with SSE2 (eight channels per 16-bit lane set), the same
// arithmetic: x / 255 is (x + 1 + (x >> 8)) >> 8 for every x up to 255 * 255 + 127. The program
// is built for any i686, so the instructions are used only where the processor has them; the
// stack of a 32-bit Windows thread is only 4-byte aligned.
__attribute__((target("sse2"), force_align_arg_pointer)) void CrossFadeRowSse2(uint32_t* out, const uint32_t* from,
                                                                               const uint32_t* to, int count,
                                                                               unsigned a1, unsigned a2,
                                                                               const unsigned fillOver[3]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    const __m128i alpha1 = _mm_set1_epi16(static_cast<short>(a1)), alpha2 = _mm_set1_epi16(static_cast<short>(a2));
    const __m128i rest2 = _mm_set1_epi16(static_cast<short>(255 - a2));
    // The fill's part of the first blend, per channel (B, G, R, alpha) of two pixels.
    const __m128i fill = _mm_set_epi16(0, static_cast<short>(fillOver[2]), static_cast<short>(fillOver[1]),
                                       static_cast<short>(fillOver[0]), 0, static_cast<short>(fillOver[2]),
                                       static_cast<short>(fillOver[1]), static_cast<short>(fillOver[0]));
    // The alpha lanes go through the same arithmetic and do not generally come out as 255, so this
    // mask forces them opaque before the store.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
// x / 255 of eight 16-bit lanes; the blends of CrossFade's tables (macros: a lambda would not
// get the function's instruction set).
#define AU_DIV255(x) _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16((x), one), _mm_srli_epi16((x), 8)), 8)
// First blend, the from picture over the fill. The largest product plus rounding is 255 * 255 +
// 127 = 65152, and the division adds at most 255 more, so an unsigned 16-bit lane never overflows.
#define AU_OVER(a) _mm_add_epi16(AU_DIV255(_mm_add_epi16(_mm_mullo_epi16((a), alpha1), round)), fill)
// Second blend, the to picture over the result of the first. Its two terms are divided separately,
// as in BlendChannel, to keep the rounding identical.
#define AU_HALF(a, b)                                                            \
    _mm_add_epi16(AU_DIV255(_mm_add_epi16(_mm_mullo_epi16((b), alpha2), round)), \
                  AU_DIV255(_mm_add_epi16(_mm_mullo_epi16(AU_OVER(a), rest2), round)))
    int x = 0;
    // With count 10 this loop takes pixels 0 to 7 and the scalar loop below takes 8 and 9. A count
    // of zero or less writes nothing.
    for (; x + 4 <= count; x += 4) {
        // Unaligned loads are needed because a row starts at whatever column the clipping leaves.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
        // Interleaving with zero widens bytes to 16-bit lanes: the low half holds pixels 0 and 1,
        // the high half pixels 2 and 3.
        const __m128i aLow = _mm_unpacklo_epi8(a, zero), bLow = _mm_unpacklo_epi8(b, zero);
        const __m128i aHigh = _mm_unpackhi_epi8(a, zero), bHigh = _mm_unpackhi_epi8(b, zero);
        const __m128i low = AU_HALF(aLow, bLow);
        const __m128i high = AU_HALF(aHigh, bHigh);
        // Packing low before high restores the pixel order. The lanes are at most 255, so the
        // saturation changes nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
    for (; x < count; ++x) {
        uint32_t pixel = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            // Must stay the same formula as the macros above, or the last columns of a row would
            // differ visibly from the rest.
            const unsigned over = (((from[x] >> (8 * c)) & 0xFF) * a1 + 127) / 255 + fillOver[c];
            const unsigned value = (((to[x] >> (8 * c)) & 0xFF) * a2 + 127) / 255 + (over * (255 - a2) + 127) / 255;
            pixel |= value << (8 * c);
        }
        out[x] = pixel;
    }
}
#undef AU_HALF
#undef AU_OVER
#undef AU_DIV255

}  // namespace

// Failure is reported only through operator bool, while width() and height() still return the
// requested size. Callers have to test the surface before using dc() or bits().
CDibSurface::CDibSurface(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from top to bottom, which the y * width() addressing
    // depends on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A bitmap that was created before the failure stays in bitmap_ and is freed by the
    // destructor.
    if (bitmap_ == nullptr || bits == nullptr) {
        return;
    }
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_ != nullptr) {
        previous_ = SelectObject(dc_, bitmap_);
        // Set only once the DC exists, so a surface never offers pixels without a DC.
        bits_ = static_cast<uint32_t*>(bits);
    }
}

CDibSurface::~CDibSurface() {
    if (dc_ != nullptr) {
        // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
        // first. The memory behind bits() goes with the bitmap.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
}

// The cache owns the returned picture, and the pointer is valid until Release. A failed load is
// stored as null too, so that id is not tried again before Release.
const CPngPicture* CPictureCache::Get(UINT id) {
    auto found = pictures_.find(id);
    if (found == pictures_.end()) {
        found = pictures_.emplace(id, Premultiplied(LoadPngResource(id))).first;
    }
    return found->second.get();
}

// sizes_ is kept, since the size of a resource does not change: the next PlacedLayer can place a
// picture before decoding it. Pointers obtained from Get or PlacedLayer are dead after this.
void CPictureCache::Release() {
    pictures_.clear();
    layers_.clear();
}

void CPictureCache::ReleaseUnscaledLayers(UINT id) {
    // Keys sort by id, then width, then height, so the smallest possible sizes find the first
    // layer of this id and the others follow it directly.
    auto layer = layers_.lower_bound(LayerKey{id, INT_MIN, INT_MIN});
    while (layer != layers_.end() && layer->first.id == id) {
        // erase returns the following element, so the walk never steps from a removed one.
        layer = layer->second->scaled ? std::next(layer) : layers_.erase(layer);
    }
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
    // Filled in before the opacity test, so a fully transparent picture still reports its place.
    // It is left untouched when the picture cannot be loaded.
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
    // Half offset makes samples line up with pixel edges; without it nearest neighbour and scaling
    // would shift the image by half a pixel. Both modes remain set on the caller's graphics.
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    const Gdiplus::Rect destination(placed.left, placed.top, placed.width, placed.height);
    Gdiplus::Status status;
    if (opacity >= 1.0f) {
        status = graphics.DrawImage(picture->get(), destination, 0, 0, picture->width(), picture->height(),
                                    Gdiplus::UnitPixel);
    } else {
        // Only the alpha factor differs from the identity matrix: at opacity 0.25 a pixel with
        // alpha 200 is drawn with alpha 50.
        Gdiplus::ColorMatrix matrix = {
            {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, opacity, 0}, {0, 0, 0, 0, 1}}};
        Gdiplus::ImageAttributes attributes;
        attributes.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
        status = graphics.DrawImage(picture->get(), destination, 0, 0, picture->width(), picture->height(),
                                    Gdiplus::UnitPixel, &attributes);
    }
    return status == Gdiplus::Ok;
}

CPictureCache::Layer::Layer(const Gdiplus::Bitmap& picture, int width, int height) : surface(width, height) {
    if (!surface) {
        return;
    }
    // The GDI+ getters and LockBits are not const members; the picture is only read here.
    auto& source = const_cast<Gdiplus::Bitmap&>(picture);
    const int sourceWidth = static_cast<int>(source.GetWidth()), sourceHeight = static_cast<int>(source.GetHeight());
    bool ready = false;
    if (width == sourceWidth && height == sourceHeight) {
        // At natural size the decoder's pixels are converted straight into the surface.
        Gdiplus::BitmapData data{};
        data.Width = static_cast<UINT>(width);
        data.Height = static_cast<UINT>(height);
        data.Stride = width * 4;
        data.PixelFormat = PixelFormat32bppPARGB;
        data.Scan0 = surface.bits();
        Gdiplus::Rect all(0, 0, width, height);
        // With a user input buffer GDI+ writes the converted pixels to Scan0 itself, so the fields
        // of data must be filled in before the call. Read mode means UnlockBits copies nothing
        // back.
        if (source.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                            PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
            ready = source.UnlockBits(&data) == Gdiplus::Ok;
        }
    } else {
        // Tells ReleaseUnscaledLayers to keep this copy.
        scaled = true;
        // A scaled size is rendered once, into the surface's own pixels, with the settings Draw
        // uses for it.
        Gdiplus::Bitmap target(width, height, width * 4, PixelFormat32bppPARGB,
                               reinterpret_cast<BYTE*>(surface.bits()));
        // The target bitmap only wraps the surface's memory. It and its Graphics end with this
        // block, before the pixels are scanned below.
        if (target.GetLastStatus() == Gdiplus::Ok) {
            Gdiplus::Graphics graphics(&target);
            graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
            graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            ready = graphics.DrawImage(&source, Gdiplus::Rect(0, 0, width, height), 0, 0, sourceWidth, sourceHeight,
                                       Gdiplus::UnitPixel) == Gdiplus::Ok;
        }
    }
    if (!ready) {
        return;
    }
    const uint32_t* pixel = surface.bits();
    const uint32_t* end = pixel + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Alpha is the top byte. One pixel below 255 is enough to make the layer not opaque, which
    // rules it out for CrossFade.
    while (pixel != end && (*pixel >> 24) == 0xFF) {
        ++pixel;
    }
    opaque = pixel == end;
    ok = true;
}

const CPictureCache::Layer* CPictureCache::PlacedLayer(UINT id, const RECT& rect, bool centreHorizontally,
                                                       bool centreVertically, PictureRect* placed) {
    // The picture's size is kept; the picture itself only while its placed copy is made.
    std::unique_ptr<CPngPicture> decoded;
    auto size = sizes_.find(id);
    if (size == sizes_.end()) {
        // Decoded here only to learn the size, then reused below if the layer is missing as well.
        // A failure is not remembered, so the next call tries again.
        decoded = LoadPngResource(id);
        if (!decoded) {
            return nullptr;
        }
        size = sizes_.emplace(id, SIZE{decoded->width(), decoded->height()}).first;
    }
    const PictureRect target{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    *placed = PlacePicture(size->second.cx, size->second.cy, IsHighResolutionMode(), target, centreHorizontally,
                           centreVertically);
    // *placed is already written at this point; Blend relies on that to tell an empty placement
    // from a failure.
    if (placed->width <= 0 || placed->height <= 0) {
        return nullptr;
    }
    // The key holds the size but not the position, so one layer serves every place where the
    // picture appears at that size.
    const LayerKey key{id, placed->width, placed->height};
    auto found = layers_.find(key);
    if (found == layers_.end()) {
        if (!decoded) {
            decoded = LoadPngResource(id);
        }
        if (!decoded) {
            return nullptr;
        }
        auto layer = std::make_unique<Layer>(*decoded->get(), placed->width, placed->height);
        // A layer that could not be rendered is not stored, so it is attempted again at the next
        // call.
        if (!layer->ok) {
            return nullptr;
        }
        found = layers_.emplace(key, std::move(layer)).first;
    }
    return found->second.get();
}

bool CPictureCache::Blend(HDC dc, UINT id, const RECT& rect, bool centreHorizontally, bool centreVertically,
                          float opacity) {
    if (dc == nullptr) {
        return false;
    }
    PictureRect placed{};
    const Layer* layer = PlacedLayer(id, rect, centreHorizontally, centreVertically, &placed);
    if (layer == nullptr) {
        // placed is also zero when the PNG could not be loaded, so the entry in sizes_ is what
        // separates an empty placement from a missing picture.
        if (sizes_.count(id) != 0 && (placed.width <= 0 || placed.height <= 0)) {
            return true;  // empty: nothing to blend
        }
        // No surface for the placed copy: GDI+ draws the decoded picture.
        return sizes_.count(id) != 0 && Draw(dc, id, rect, centreHorizontally, centreVertically, opacity);
    }
    const unsigned alpha = OpacityByte(opacity);
    if (alpha == 0) {
        return true;  // fully transparent: nothing to blend
    }
    // The constant alpha multiplies the per-pixel alpha. AC_SRC_ALPHA expects premultiplied
    // colours, which is how the layers are stored.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), AC_SRC_ALPHA};
    return GdiAlphaBlend(dc, placed.left, placed.top, placed.width, placed.height, layer->surface.dc(), 0, 0,
                         placed.width, placed.height, blend) != FALSE;
}

bool CPictureCache::CrossFade(const CDibSurface& surface, COLORREF fill, UINT from, float fromOpacity, UINT to,
                              float toOpacity, const RECT& rect) {
    if (!surface) {
        return false;
    }
    PictureRect placedFrom{}, placedTo{};
    // Making the second layer only inserts into the map, which leaves this pointer valid.
    const Layer* first = PlacedLayer(from, rect, false, false, &placedFrom);
    const Layer* second = PlacedLayer(to, rect, false, false, &placedTo);
    // Only the sizes are compared. The loops below use placedFrom's position for both pictures,
    // which relies on both being placed uncentred in the same rect.
    if (first == nullptr || second == nullptr || !first->opaque || !second->opaque ||
        placedFrom.width != placedTo.width || placedFrom.height != placedTo.height) {
        return false;
    }
    // Per channel the two blends are out = B[to] + C[A[from]] for the fill below: tables of
    // 256 entries replace the arithmetic of every pixel.
    const unsigned a1 = OpacityByte(fromOpacity), a2 = OpacityByte(toOpacity);
    uint8_t fromTable[3][256], toTable[256];
    // Blue comes first to match the byte order of a pixel, whereas a COLORREF keeps red in its
    // lowest byte.
    const unsigned fillChannel[3] = {GetBValue(fill), GetGValue(fill), GetRValue(fill)};
    for (unsigned v = 0; v < 256; ++v) {
        // On a white fill with opacities 0.75 and 0.25, a1 is 191 and a2 is 64. A from value of
        // 100 becomes 75 + 64 = 139 over the fill and 104 in fromTable; a to value of 200 gives 50
        // in toTable, so the pixel is 154.
        toTable[v] = static_cast<uint8_t>((v * a2 + 127) / 255);
        for (int c = 0; c < 3; ++c) {
            const unsigned over = BlendChannel(fillChannel[c], v, a1);
            fromTable[c][v] = static_cast<uint8_t>((over * (255 - a2) + 127) / 255);
        }
    }
    // Clips the picture to the surface. If they do not overlap, the ranges are empty and nothing
    // is written.
    const int left = placedFrom.left < 0 ? 0 : placedFrom.left, top = placedFrom.top < 0 ? 0 : placedFrom.top;
    const int right =
        placedFrom.left + placedFrom.width < surface.width() ? placedFrom.left + placedFrom.width : surface.width();
    const int bottom =
        placedFrom.top + placedFrom.height < surface.height() ? placedFrom.top + placedFrom.height : surface.height();
    // GDI batches its calls; a fill still pending on the surface could otherwise land on top of
    // the pixels written here.
    GdiFlush();
    const bool sse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
    unsigned fillOver[3];
    for (int c = 0; c < 3; ++c) {
        // The second term of BlendChannel, which is constant for the whole surface: white with a1
        // = 191 gives 64.
        fillOver[c] = (fillChannel[c] * (255 - a1) + 127) / 255;
    }
    for (int y = top; y < bottom; ++y) {
        uint32_t* out = surface.bits() + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width());
        const std::size_t row =
            static_cast<std::size_t>(y - placedFrom.top) * static_cast<std::size_t>(placedFrom.width);
        // Shifted back by the left edge so that p[x] takes the surface's own column. With left 1,
        // p[1] is the first pixel of the layer's row; with left -10, p[0] is its eleventh.
        const uint32_t* p = first->surface.bits() + row - placedFrom.left;
        const uint32_t* q = second->surface.bits() + row - placedFrom.left;
        if (sse2) {
            CrossFadeRowSse2(out + left, p + left, q + left, right - left, a1, a2, fillOver);
            continue;
        }
        for (int x = left; x < right; ++x) {
            const uint32_t a = p[x], b = q[x];
            // Each sum is at most 255, so no channel carries into its neighbour.
            out[x] = 0xFF000000u | static_cast<uint32_t>(toTable[b & 0xFF] + fromTable[0][a & 0xFF]) |
                     static_cast<uint32_t>(toTable[(b >> 8) & 0xFF] + fromTable[1][(a >> 8) & 0xFF]) << 8 |
                     static_cast<uint32_t>(toTable[(b >> 16) & 0xFF] + fromTable[2][(a >> 16) & 0xFF]) << 16;
        }
    }
    return true;
}
