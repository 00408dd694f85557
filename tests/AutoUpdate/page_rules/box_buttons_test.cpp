// The message box's buttons: fixed places for short captions, moved for long ones.
#include "box_buttons.h"

#include <gtest/gtest.h>

namespace {

int Identity(int v) {
    return v;
}
int Double(int v) {
    return v * 2;
}

TEST(MessageBoxLayout, FixedPlacesForShortCaptionsAndMovedForLongOnes) {
    const BoxButtons shortOnes = MessageBoxButtons(64, 32, &Identity);
    EXPECT_EQ(shortOnes.okX, 356);
    EXPECT_EQ(shortOnes.okWidth, 120);
    EXPECT_EQ(shortOnes.cancelX, 264);
    EXPECT_EQ(shortOnes.cancelWidth, 76);
    EXPECT_EQ(shortOnes.okY, 147);
    // 130 is above the limit of 100, so OK starts at 314 and is 172 wide, ending at 486; Cancel
    // then ends at 300.
    const BoxButtons longOk = MessageBoxButtons(130, 32, &Identity);
    EXPECT_EQ(longOk.okX, 500 - 130 - 56);
    EXPECT_EQ(longOk.okX + longOk.okWidth, 500 - 14) << "OK ends 14 units before the edge";
    EXPECT_EQ(longOk.cancelX + longOk.cancelWidth, longOk.okX - 14);
    // The limit scales too: 150 stays below 200, so OK keeps its fixed place, 2 x 356.
    const BoxButtons scaled = MessageBoxButtons(150, 32, &Double);
    EXPECT_EQ(scaled.okX, 712) << "150 pixels is not above S(100) at scale 2";
}

}  // namespace
