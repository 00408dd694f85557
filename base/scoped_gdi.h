// GDI's scopes (Windows only): an object selected into a device context and put back, a
// window's paint between BeginPaint and EndPaint, and an owned GDI object (font, pen, brush,
// bitmap) deleted when its owner goes, as Chromium's ScopedSelectObject and ScopedGDIObject do.
// Each ends on every path, in the reverse order of its start.
#pragma once

#include <windows.h>

#include "scoped_handle.h"

namespace util {

// Selects object into dc and selects the previous object back when it goes.
class scoped_select_object {
public:
    scoped_select_object(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~scoped_select_object() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            ::SelectObject(dc_, previous_);
        }
    }
    scoped_select_object(const scoped_select_object&) = delete;
    scoped_select_object& operator=(const scoped_select_object&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A window's paint: BeginPaint now, EndPaint when it goes.
class scoped_paint {
public:
    explicit scoped_paint(HWND window) : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    ~scoped_paint() { ::EndPaint(window_, &paint_); }
    scoped_paint(const scoped_paint&) = delete;
    scoped_paint& operator=(const scoped_paint&) = delete;

    HDC dc() const { return dc_; }
    const PAINTSTRUCT& info() const { return paint_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

struct gdi_object_traits {
    using value_type = HGDIOBJ;
    static HGDIOBJ none() { return nullptr; }
    static bool is_valid(HGDIOBJ object) { return object != nullptr; }
    static void close(HGDIOBJ object) { ::DeleteObject(object); }
};
using scoped_gdi_object = scoped_generic<gdi_object_traits>;

}  // namespace util
