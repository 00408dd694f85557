// The installer's colours, one table for every page and box: white surfaces framed in grey, the
// product blue (#1F55C2, also the pictures' and the links' blue) and its button states.
#pragma once

#include <windows.h>

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kPageFrame = RGB(0xB1, 0xB4, 0xB3);
constexpr COLORREF kProductBlue = RGB(0x1F, 0x55, 0xC2);
// A blue button's faces: normal (kProductBlue), hovered, pressed, disabled, and a disabled caption.
constexpr COLORREF kBlueHover = RGB(0x46, 0x83, 0xFF);
constexpr COLORREF kBluePressed = RGB(0x57, 0x8E, 0xFF);
constexpr COLORREF kDisabledFill = RGB(0xF0, 0xF2, 0xF5);
constexpr COLORREF kDisabledCaption = RGB(0xB6, 0xB9, 0xBF);
