// CTitleButton: the minimise and close buttons of the title bar. A push button of the page's
// template, drawn from three pictures (normal, pressed, hover), that sends a system command to
// its target window when the left button is released over it.
#pragma once

#include "subclassed_control.h"

class CTitleButton : public CSubclassedControl {
public:
    // Normal picture becomes current. drawsItself false: the window beneath paints the
    // button's current picture and the button only invalidates that window.
    void SetImages(UINT normal, UINT pressed, UINT hover, UINT command, HWND target, bool drawsItself = true);
    UINT GetCurrentImage() const { return m_current; }
    int GetLastDrawnImage() const { return m_lastDrawn; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PreSubclassWindow() override;

private:
    void Invalidate();
    void InvalidateBeneath(bool wholeWindow);
    void Paint();

    UINT m_current = 0;
    int m_lastDrawn = -1;
    UINT m_normal = 0;
    UINT m_pressed = 0;
    UINT m_hover = 0;
    HWND m_target = nullptr;
    UINT m_command = 0;
    bool m_drawsItself = true;
};
