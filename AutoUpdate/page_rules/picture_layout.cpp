/*
 * Sizes the picture first, because centring needs the scaled size.
 */
#include "picture_layout.h"

#include "display.h"

PictureRect PlacePicture(int pixelWidth, int pixelHeight, bool highResolution, const PictureRect& target,
                         bool centreHorizontally, bool centreVertically) {
    const int divisor = highResolution ? 2 : 1;
    PictureRect placed{target.left, target.top, EUI::Scale(pixelWidth / divisor), EUI::Scale(pixelHeight / divisor)};
    if (centreHorizontally) {
        // A picture wider than its target gets a negative offset and sticks out on both sides: 150
        // in 100 moves left by 25.
        placed.left += (target.width - placed.width) / 2;
    }
    if (centreVertically) {
        placed.top += (target.height - placed.height) / 2;
    }
    return placed;
}
