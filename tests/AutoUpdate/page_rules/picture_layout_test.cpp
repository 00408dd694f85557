// Where a picture goes: its size halved for the high-resolution set before scaling, and
// centring that moves only the corner.
#include "picture_layout.h"

#include <gtest/gtest.h>

#include "display.h"

namespace {

TEST(PicturePlacement, SizeIsHalvedForHighResolutionBeforeScaling) {
    const struct {
        float scale;
        bool highRes;
        int pixels;
        int expected;
    } cases[] = {
        {1.0f, false, 48, 48},                        // 229 at 96 DPI
        {1.5f, true, 96, 72},                         // 271 at 144 DPI
        {2.0f, true, 96, 96},                         // 271 at 192 DPI
        {1.25f, true, 96, 60}, {1.5f, true, 31, 23},  // 15 (integer division first) x 1.5 = 22.5, plus 0.5
        {1.5f, false, 31, 47}, {2.0f, true, 1600, 1600},
    };
    for (const auto& c : cases) {
        EUI::SetScale(c.scale);
        const PictureRect r = PlacePicture(c.pixels, c.pixels * 2, c.highRes, {10, 20, 0, 0}, false, false);
        EXPECT_EQ(r.width, c.expected) << c.scale << " " << c.pixels;
        EXPECT_EQ(r.height, EUI::Scale(c.pixels * 2 / (c.highRes ? 2 : 1)));
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
    }
    EUI::SetScale(1.0f);
}

TEST(PicturePlacement, CentringMovesOnlyTheCornerAndMayLeaveTheRectangle) {
    EUI::SetScale(1.0f);
    // A 24-unit picture centred in a 20-unit rectangle starts 2 units left of it.
    PictureRect r = PlacePicture(24, 24, false, {100, 50, 20, 20}, true, false);
    EXPECT_EQ(r.left, 98);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.width, 24);
    r = PlacePicture(24, 24, false, {100, 50, 20, 20}, true, true);
    EXPECT_EQ(r.top, 48);
    r = PlacePicture(72, 72, false, {364, 82, 72, 72}, true, false);
    EXPECT_EQ(r.left, 364);
    r = PlacePicture(14, 14, false, {283, 459, 15, 14}, true, true);
    EXPECT_EQ(r.left, 283);  // an odd difference rounds toward the rectangle's corner
}

}  // namespace
