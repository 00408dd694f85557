// The state and geometry rules of the skinned widgets, apart from any window so that they can
// be checked on their own: which state a button moves to on each mouse or enable event, which
// frame of an image strip a state shows, and where a progress bar's filled part ends.
#pragma once

namespace EUI {

enum ButtonState : int { kStateNormal = 1, kStateHover = 2, kStatePressed = 3, kStateDisabled = 4 };

struct StateChange {
    int state;
    bool repaint;
};

StateChange ButtonMouseMove(int state);
StateChange ButtonMouseLeave(int state, bool enabled);
StateChange ButtonLButtonDown(int state);
StateChange ButtonLButtonUp(int state);
inline int ButtonStateForEnabled(bool enabled) {
    return enabled ? kStateNormal : kStateDisabled;
}
// Index 0..3 of a state in colour tables and four-frame image strips; unknown states show
// the normal look.
int ButtonStateIndex(int state);

struct BarRect {
    int left;
    int top;
    int right;
    int bottom;
};

// The filled part of a progress bar at position 0..100 in a client of width x height: from
// (1, 1) to (1 + p x (width - Scale(2)) / 100, height + 1 - Scale(2)). Positions outside
// 0..100 are held to that range.
BarRect ProgressFillRect(int position, int width, int height);

}  // namespace EUI
