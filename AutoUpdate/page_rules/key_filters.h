// Which keys reach the installer's window and its home page.
#pragma once

#include <cstdint>

#include "install_status.h"

// The main window's filter, for key-down messages aimed at it or its children. Nothing passes
// while the workflow runs; otherwise space, control, backspace, caps lock, digits, B to Z and the
// keypad digits. A (65) is not among them.
bool MainWindowKeyPasses(int32_t state, unsigned virtualKey);
// The home page's own filter: Enter, Home and End never pass; nothing passes once the install
// button has been pressed.
bool HomePageKeyPasses(unsigned virtualKey, int installPressCount);
