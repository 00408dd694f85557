// The progress page's picture cache on real GDI under Wine: the one-pass cross-fade of two
// opaque backgrounds gives exactly the pixels of the two GdiAlphaBlend calls it replaces, at
// every opacity a fade steps through (and the ones a float sum lands on just outside 0 and 1);
// it refuses a picture with transparent pixels; a picture let go is made again the same.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "display.h"
#include "picture_cache.h"
#include "picture_ids.h"
#include "ui_paint.h"

namespace {

constexpr int kWidth = 802, kHeight = 502;
const RECT kOrigin{1, 1, kWidth, kHeight};

void White(const CDibSurface& surface) {
    std::memset(surface.bits(), 0xFF, static_cast<std::size_t>(kWidth) * kHeight * 4);
}

// The colour channels of every pixel (the alpha byte of a screen surface means nothing).
std::vector<uint32_t> Colours(const CDibSurface& surface) {
    GdiFlush();
    std::vector<uint32_t> colours(surface.bits(), surface.bits() + static_cast<std::size_t>(kWidth) * kHeight);
    for (uint32_t& c : colours) {
        c &= 0x00FFFFFFu;
    }
    return colours;
}

std::size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n;
}

class PictureCacheBlend : public ::testing::Test {
protected:
    void SetUp() override {
        EUI::SetScale(1.0f);
        ASSERT_TRUE(EUI::CGdiplusSession::Started());
        ASSERT_TRUE(blended_);
        ASSERT_TRUE(faded_);
    }
    EUI::CGdiplusSession gdiplus_;
    CPictureCache cache_;
    CDibSurface blended_{kWidth, kHeight}, faded_{kWidth, kHeight};
};

TEST_F(PictureCacheBlend, CrossFadeGivesTheTwoBlendsPixels) {
    const UINT from = pictures::kSlideSteps.normal, to = pictures::kSlideFiles.normal;
    for (float alpha : {-7.45e-8f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.00000012f}) {
        White(blended_);
        ASSERT_TRUE(cache_.Blend(blended_.dc(), from, kOrigin, false, false, 1.0f - alpha));
        ASSERT_TRUE(cache_.Blend(blended_.dc(), to, kOrigin, false, false, alpha));
        White(faded_);
        ASSERT_TRUE(cache_.CrossFade(faded_, RGB(0xFF, 0xFF, 0xFF), from, 1.0f - alpha, to, alpha, kOrigin));
        EXPECT_EQ(Differing(Colours(blended_), Colours(faded_)), 0u) << "opacity " << alpha;
    }
}

TEST_F(PictureCacheBlend, CrossFadeRefusesAPictureWithTransparentPixels) {
    White(faded_);
    EXPECT_FALSE(cache_.CrossFade(faded_, RGB(0xFF, 0xFF, 0xFF), pictures::kSlideSteps.normal, 0.5f,
                                  pictures::kCaptionSteps.normal, 0.5f, kOrigin));
    EXPECT_FALSE(
        cache_.CrossFade(faded_, RGB(0xFF, 0xFF, 0xFF), pictures::kSlideSteps.normal, 0.5f, 9999, 0.5f, kOrigin))
        << "a picture that is not there";
}

TEST_F(PictureCacheBlend, APictureLetGoIsMadeAgainTheSame) {
    const UINT id = pictures::kSlideDevices.normal;
    White(blended_);
    ASSERT_TRUE(cache_.Blend(blended_.dc(), id, kOrigin, false, false, 0.6f));
    const std::vector<uint32_t> first = Colours(blended_);
    cache_.ReleaseUnscaledLayers(id);
    White(blended_);
    ASSERT_TRUE(cache_.Blend(blended_.dc(), id, kOrigin, false, false, 0.6f));
    EXPECT_EQ(Differing(first, Colours(blended_)), 0u);
    White(faded_);
    EXPECT_NE(Differing(first, Colours(faded_)), 0u) << "the picture is drawn at all";
}

}  // namespace
