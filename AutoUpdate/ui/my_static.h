// CMyStatic: a text label that changes colour while the mouse rests on it and reports a click
// to its parent with WM_USER + 5000.
#pragma once

#include "subclassed_control.h"

constexpr UINT WM_MYSTATIC_CLICK = WM_USER + 5000;

class CMyStatic : public CSubclassedControl {
public:
    void SetTextColor(COLORREF colour) { m_textColor = colour; }
    void SetHoverColor(COLORREF colour) { m_hoverColor = colour; }
    void SetBackgroundColor(COLORREF colour) { m_backgroundColor = colour; }
    // Flags of DrawText; -1 stands for DT_BOTTOM.
    void SetFormat(int format) { m_format = format; }
    bool IsHovered() const { return m_hovered; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PreSubclassWindow() override;

private:
    void Paint();

    COLORREF m_textColor = RGB(0, 0, 0);
    COLORREF m_hoverColor = RGB(0, 255, 0);
    COLORREF m_backgroundColor = RGB(255, 255, 255);
    int m_format = -1;
    bool m_hovered = false;
    bool m_tracking = false;
};
