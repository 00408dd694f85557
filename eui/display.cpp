#include "display.h"

#include <cwchar>
#include <cwctype>

namespace EUI {
namespace {

constexpr int kFaceCapacity = 200;

struct DisplayState {
    float scale = 1.0f;
    bool scaleChanged = false;
    wchar_t face[kFaceCapacity] = L"Tahoma";
    int faceDelta = 0;  // the name is only weighed once SetFaceName is called
    int defaultSize = 0;
};

DisplayState& State() {
    static DisplayState state;
    return state;
}

bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// Both font rules truncate the scaled height and give back one unit from 1.5 upwards, where
// the scaled faces otherwise look a size too large next to the scaled layout.
int ScaledHeight(int size) {
    const DisplayState& s = State();
    const int height = static_cast<int>(static_cast<float>(size + s.faceDelta) * s.scale);
    return s.scale >= 1.5f ? height - 1 : height;
}

}  // namespace

int Scale(int value) {
    return static_cast<int>(static_cast<float>(value) * State().scale + 0.5f);
}

int ScaleFontSize(int size) {
    return ScaledHeight(size);
}

int DefaultFontSize() {
    DisplayState& s = State();
    if (s.defaultSize == 0 || s.scaleChanged) {
        s.defaultSize = ScaledHeight(16);
        s.scaleChanged = false;
    }
    return s.defaultSize;
}

const wchar_t* GetFaceName() {
    return State().face;
}

bool IsHighDpi() {
    return State().scale > 1.0f;
}

void SetScale(float scale) {
    State().scale = scale;
    State().scaleChanged = true;
}

void SetFaceName(const wchar_t* face) {
    DisplayState& s = State();
    if (face == nullptr) {
        face = L"";
    }
    std::wcsncpy(s.face, face, kFaceCapacity - 1);
    s.face[kFaceCapacity - 1] = L'\0';
    s.faceDelta = FaceDelta(s.face);
}

float ScaleForDpi(int dpi) {
    return dpi < 120 ? 1.0f : static_cast<float>(dpi) / 96.0f;
}

int FaceDelta(const wchar_t* face) {
    if (face == nullptr) {
        return 0;
    }
    if (EqualNoCase(face, L"Microsoft YaHei") || EqualNoCase(face, L"Yu Gothic UI")) {
        return 2;
    }
    return EqualNoCase(face, L"Tahoma") ? -1 : 0;
}

}  // namespace EUI
