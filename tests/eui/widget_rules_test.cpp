/*
 * Checks the button state rules and the progress bar geometry as plain functions, with no window
 * involved. The button rules keep no state: the caller passes the current one and stores the one
 * returned, along with a flag saying whether to repaint. The geometry depends on a scale that is
 * set globally, so the progress test sets it for each case and puts it back at the end.
 */
#include "widget_rules.h"

#include <gtest/gtest.h>

#include "display.h"

namespace {

using namespace EUI;

TEST(ButtonStates, MouseInPressReleaseOutVisitsEveryStateOnce) {
    int state = kStateNormal;
    StateChange c = ButtonMouseMove(state);
    EXPECT_EQ(c.state, kStateHover);
    EXPECT_TRUE(c.repaint);
    state = c.state;
    // Further moves while hovering or pressed change nothing and paint nothing.
    EXPECT_FALSE(ButtonMouseMove(state).repaint);
    c = ButtonLButtonDown(state);
    EXPECT_EQ(c.state, kStatePressed);
    EXPECT_TRUE(c.repaint);
    state = c.state;
    EXPECT_FALSE(ButtonMouseMove(state).repaint);
    EXPECT_FALSE(ButtonLButtonDown(state).repaint);
    c = ButtonLButtonUp(state);
    EXPECT_EQ(c.state, kStateHover);
    EXPECT_TRUE(c.repaint);
    state = c.state;
    EXPECT_FALSE(ButtonLButtonUp(state).repaint);
    c = ButtonMouseLeave(state, true);
    EXPECT_EQ(c.state, kStateNormal);
    EXPECT_TRUE(c.repaint);
}

TEST(ButtonStates, DisabledControlStaysDisabledWhenTheMouseLeaves) {
    const StateChange c = ButtonMouseLeave(kStateHover, false);
    EXPECT_EQ(c.state, kStateDisabled);
    EXPECT_FALSE(c.repaint);
    EXPECT_EQ(ButtonStateForEnabled(false), kStateDisabled);
    EXPECT_EQ(ButtonStateForEnabled(true), kStateNormal);
}

TEST(ButtonStates, StateIndexSelectsColourAndFrame) {
    EXPECT_EQ(ButtonStateIndex(kStateNormal), 0);
    EXPECT_EQ(ButtonStateIndex(kStateHover), 1);
    EXPECT_EQ(ButtonStateIndex(kStatePressed), 2);
    EXPECT_EQ(ButtonStateIndex(kStateDisabled), 3);
    // Values that are not a state fall back to the normal entry, so the index stays within a table
    // of four.
    EXPECT_EQ(ButtonStateIndex(0), 0);
    EXPECT_EQ(ButtonStateIndex(9), 0);
}

TEST(ProgressBar, FillSpansTheTrackInsideTheOutline) {
    // At scale 1 the fill starts at 1 and spans the width less 2. Position 50 of width 200 gives
    // 99 columns, so right is 100; position 33 of width 101 gives 32.67, cut to 32, so right is
    // 33. At scale 2 the margin taken off is 4 while left stays 1, hence 197. Positions 150 and -3
    // are held to 100 and 0.
    const struct {
        float scale;
        int position, width, height;
        BarRect expected;
    } cases[] = {
        {1.0f, 0, 200, 10, {1, 1, 1, 9}},   {1.0f, 100, 200, 10, {1, 1, 199, 9}},  {1.0f, 50, 200, 10, {1, 1, 100, 9}},
        {1.0f, 33, 101, 10, {1, 1, 33, 9}}, {2.0f, 100, 200, 20, {1, 1, 197, 17}}, {1.0f, 150, 200, 10, {1, 1, 199, 9}},
        {1.0f, -3, 200, 10, {1, 1, 1, 9}},
    };
    for (const auto& c : cases) {
        SetScale(c.scale);
        const BarRect r = ProgressFillRect(c.position, c.width, c.height);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right) << c.position << " of " << c.width;
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    SetScale(1.0f);
}

}  // namespace
