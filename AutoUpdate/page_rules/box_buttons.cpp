/*
 * Places both buttons from the right edge of a 500-unit row when a caption is wide, and at fixed
 * places otherwise.
 */
#include "box_buttons.h"

BoxButtons MessageBoxButtons(int okWidth, int cancelWidth, int (*scale)(int)) {
    BoxButtons b{};
    b.okY = b.cancelY = scale(147);
    b.okHeight = b.cancelHeight = scale(32);
    if (okWidth > scale(100) || cancelWidth > scale(100)) {
        // At scale 1, captions of 150 and 60 give OK 294 to 486 and cancel 178 to 280.
        b.okX = scale(500) - okWidth - scale(56);
        b.okWidth = okWidth + scale(42);
        b.cancelX = b.okX - cancelWidth - scale(56);
        b.cancelWidth = cancelWidth + scale(42);
    } else {
        b.okX = scale(356);
        b.okWidth = scale(120);
        b.cancelX = scale(264);
        b.cancelWidth = scale(76);
    }
    return b;
}
