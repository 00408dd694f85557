/*
 * Decides by virtual-key code alone, plus the workflow state for the window and the press count
 * for the home page.
 */
#include "key_filters.h"

namespace {
constexpr unsigned kSpace = 32, kControl = 17, kBack = 8, kCapital = 20;
constexpr unsigned kEnter = 13, kHome = 36, kEnd = 35;
}  // namespace

bool MainWindowKeyPasses(int32_t state, unsigned key) {
    if (state == Downloading || state == Installing) {
        return false;
    }
    // Letters and digits equal their character codes; 96 to 105 are the keypad's 0 to 9.
    return key == kSpace || key == kControl || key == kBack || key == kCapital || (key >= '0' && key <= '9') ||
           (key >= 'B' && key <= 'Z') || (key >= 96 && key <= 105);
}

bool HomePageKeyPasses(unsigned key, int installPressCount) {
    if (key == kEnter || key == kHome || key == kEnd) {
        return false;
    }
    return installPressCount < 1;
}
