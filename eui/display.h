// Display scale and UI font rules of the toolkit. Every page sizes itself through these:
// layout is written in design units of a 96 DPI screen and font heights in the toolkit's
// point-like units, and these functions turn them into device pixels.
#pragma once

namespace EUI {

// Design value to device pixels: value x scale in single precision, plus one half, truncated.
int Scale(int value);
// Font height: (size + face delta) x scale, truncated, one less from scale 1.5 upwards.
int ScaleFontSize(int size);
// The UI's default font height, (16 + face delta) scaled like ScaleFontSize; cached until the
// next SetScale.
int DefaultFontSize();
const wchar_t* GetFaceName();
bool IsHighDpi();
void SetScale(float scale);
// Copies at most 199 characters; the face delta follows the name, compared without case.
void SetFaceName(const wchar_t* face);

// The start-up rule: a horizontal logical DPI below 120 keeps the scale at 1.0, anything
// else gives DPI / 96.
float ScaleForDpi(int dpi);
// Point-size correction of a face: 2 for "Microsoft YaHei" and "Yu Gothic UI", -1 for
// "Tahoma", 0 otherwise.
int FaceDelta(const wchar_t* face);

}  // namespace EUI
