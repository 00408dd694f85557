#include "widget_rules.h"

#include <algorithm>

#include "display.h"

namespace EUI {

StateChange ButtonMouseMove(int state) {
    if (state == kStateHover || state == kStatePressed) {
        return {state, false};
    }
    return {kStateHover, true};
}

StateChange ButtonMouseLeave(int /*state*/, bool enabled) {
    // A control disabled while the mouse was over it stays disabled and is not repainted: the
    // enable message already painted it.
    return enabled ? StateChange{kStateNormal, true} : StateChange{kStateDisabled, false};
}

StateChange ButtonLButtonDown(int state) {
    return state == kStatePressed ? StateChange{state, false} : StateChange{kStatePressed, true};
}

StateChange ButtonLButtonUp(int state) {
    return state == kStatePressed ? StateChange{kStateHover, true} : StateChange{state, false};
}

int ButtonStateIndex(int state) {
    return state >= kStateNormal && state <= kStateDisabled ? state - 1 : 0;
}

BarRect ProgressFillRect(int position, int width, int height) {
    const int p = std::clamp(position, 0, 100);
    const int track = width - Scale(2);
    return {1, 1, 1 + p * track / 100, height + 1 - Scale(2)};
}

}  // namespace EUI
