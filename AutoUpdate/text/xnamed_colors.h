// Colour values of the rich-text markup: "#RRGGBB" (and the short "#RGB") or one of the
// sixteen basic HTML colour names, in any letter case. Values are in the COLORREF layout of
// the platform (0x00BBGGRR) so that they go straight to the text drawing.
#pragma once

#include <cstdint>
#include <string>

class CXNamedColors {
public:
    CXNamedColors() = default;
    explicit CXNamedColors(const std::wstring& text) { SetColorFromString(text); }

    // Returns false, and keeps the previous colour, for text that is no colour.
    bool SetColorFromString(const std::wstring& text);
    bool IsValid() const { return valid_; }
    uint32_t GetRGB() const { return rgb_; }

    static uint32_t MakeRGB(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

private:
    uint32_t rgb_ = 0;
    bool valid_ = false;
};
