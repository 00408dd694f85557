// Where the message box puts its buttons.
#pragma once

// Message box buttons from the widths of their captions, all in pixels.
struct BoxButtons {
    int okX, okY, okWidth, okHeight;
    int cancelX, cancelY, cancelWidth, cancelHeight;
};
// scale: the toolkit's Scale function.
BoxButtons MessageBoxButtons(int okCaptionWidth, int cancelCaptionWidth, int (*scale)(int));
