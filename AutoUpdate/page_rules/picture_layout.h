// Where DrawResourceImage puts a picture: its size from the pixel size of the PNG (halved
// first for the high-resolution set, by integer division, then scaled) and its corner from the
// rectangle it is placed in. The rectangle only positions the picture; it is never stretched.
#pragma once

struct PictureRect {
    int left;
    int top;
    int width;
    int height;
};

PictureRect PlacePicture(int pixelWidth, int pixelHeight, bool highResolution, const PictureRect& target,
                         bool centreHorizontally, bool centreVertically);
