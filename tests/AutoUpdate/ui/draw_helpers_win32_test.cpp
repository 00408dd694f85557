// The page helpers' drawing: resource pictures by scale and resolution set, and page text
// measured and drawn in the UI face.
#include <gtest/gtest.h>
#include <windows.h>

#include "draw_helpers.h"
#include "gui_host_win32.h"

namespace {

using namespace testing_support;

TEST(ResourceImage, SizeFollowsScaleAndResolutionSet) {
    const struct {
        float scale;
        UINT id;  // close button under the mouse: an opaque tile, so its pixels show its size
        int size;
    } cases[] = {{1.0f, 233, 48}, {1.5f, 266, 72}, {2.0f, 266, 96}};
    for (const auto& c : cases) {
        EUI::SetScale(c.scale);
        ASSERT_EQ(PictureId(233, 266), c.id);
        RECT reported{};
        const RECT box = DrawnBox([&](HDC dc) {
            EXPECT_TRUE(DrawResourceImage(dc, c.id, RECT{100, 50, 120, 70}, false, false, 1.0f, &reported));
        });
        // Wine's resampling leaves the first column and row of a reduced picture blended with
        // what lies outside it, so the far edges carry the size.
        EXPECT_NEAR(box.left, 100, 1) << c.scale;
        EXPECT_NEAR(box.top, 50, 1);
        EXPECT_EQ(box.right, 100 + c.size) << c.scale;
        EXPECT_EQ(box.bottom, 50 + c.size);
        EXPECT_EQ(reported.right - reported.left, c.size);
    }
    EUI::SetScale(1.5f);
    RECT box = DrawnBox([](HDC dc) { DrawResourceImage(dc, 264, RECT{0, 0, 1, 1}, false, false, 1.0f); });
    EXPECT_EQ(box.right, 1200);  // 1600 x 1000 halved, then x 1.5, never stretched to the rectangle
    EXPECT_EQ(box.bottom, 750);
    EUI::SetScale(1.0f);
    // A centred 24-unit picture in a 20-unit rectangle starts 2 units to the left of it.
    RECT drawn{};
    DrawnBox([&](HDC dc) { DrawResourceImage(dc, 222, RECT{100, 100, 120, 120}, true, false, 1.0f, &drawn); });
    EXPECT_EQ(drawn.left, 98);
    // Opacity 0 draws nothing visible; an unknown id draws nothing at all.
    box = DrawnBox([](HDC dc) { DrawResourceImage(dc, 233, RECT{10, 10, 60, 60}, false, false, 0.0f); }, 200, 200);
    EXPECT_EQ(box.right, -1);
    box = DrawnBox(
        [](HDC dc) {
            EXPECT_FALSE(DrawResourceImage(dc, 4242, RECT{10, 10, 60, 60}, false, false, 1));
        },
        200, 200);
    EXPECT_EQ(box.right, -1);
    EXPECT_EQ(LoadPngResource(0), nullptr);
}

TEST(PageText, MeasuresEntitiesAsCharactersAndDrawsInTheUiFace) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(MeasureTextWidth(dc, L"a&amp;b", 18), MeasureTextWidth(dc, L"a&b", 18));
    EXPECT_GT(MeasureTextWidth(dc, L"Savrana", 32), MeasureTextWidth(dc, L"Savrana", 16));
    EXPECT_EQ(MeasureTextWidth(dc, L"Savrana", 16), MeasureTextWidth(dc, L"Savrana", EUI::DefaultFontSize()));
    EXPECT_GT(MeasureTextWidthEx(dc, L"Savrana", true, false, L"Segoe UI", 32), 0);
    EXPECT_EQ(MeasureTextWidth(nullptr, L"x", 18), 0);
    DeleteDC(dc);
    const RECT box = DrawnBox(
        [](HDC d) {
            DrawPageText(d, RECT{10, 10, 300, 40}, RGB(0x29, 0x29, 0x29), L"下载中...", 16, true, 0, false);
        },
        320, 60);
    EXPECT_GE(box.left, 10);
    EXPECT_GT(box.right, 30);
}

}  // namespace
