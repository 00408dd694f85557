/*
 * Paints a label over a filled background and follows the mouse to choose its colour. A mouse move
 * arms tracking, the hover message sets m_hovered, and the leave message clears both flags; each
 * change invalidates the window, and Paint then reads m_hovered.
 */
#include "my_static.h"

#include "draw_helpers.h"
#include "scoped_gdi.h"

void CMyStatic::PreSubclassWindow() {
    LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // The type bits hold one number rather than separate flags, so the old type is cleared before
    // SS_OWNERDRAW goes in.
    style = (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_OWNERDRAW | SS_NOTIFY;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
}

void CMyStatic::Paint() {
    const util::scoped_paint paint(m_hWnd);
    HDC dc = paint.dc();
    RECT client{};
    GetClientRect(m_hWnd, &client);
    FillSolidRect(dc, client, m_backgroundColor);
    // Holds 511 characters and the terminator; longer text is cut.
    wchar_t text[512] = {};
    GetWindowTextW(m_hWnd, text, 512);
    const UINT format = m_format == -1 ? DT_BOTTOM : static_cast<UINT>(m_format);
    const util::scoped_select_object font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // Each colour is laid over the device's background colour first, so that the anti-aliased
    // edges of the previous colour do not show through.
    const COLORREF background = GetBkColor(dc);
    const COLORREF layers[4] = {background, m_textColor, background, m_hoverColor};
    // Without hover the first two layers are drawn and the text colour ends on top; with hover all
    // four are, ending in the hover colour.
    const int count = m_hovered ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        ::SetTextColor(dc, layers[i]);
        RECT r = client;
        DrawTextW(dc, text, -1, &r, format);
    }
    SetBkMode(dc, oldMode);
}

LRESULT CMyStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_NCHITTEST:
        // A static control may answer HTTRANSPARENT, which sends the mouse to the window beneath;
        // this answer keeps it here.
        return HTCLIENT;
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    case WM_MOUSEMOVE:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        if (!m_tracking) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_HOVER, m_hWnd, 100};
            // If the request fails the flag stays false, so the next move tries again.
            m_tracking = TrackMouseEvent(&track) != FALSE;
        }
        return 0;
    case WM_MOUSEHOVER:
        // Arrives after the mouse has rested for 100 ms. m_tracking stays true until the mouse
        // leaves, so moves in between request nothing new.
        m_hovered = true;
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case WM_MOUSELEAVE:
        m_hovered = false;
        m_tracking = false;
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP:
        // Waits for the parent's handler; no member is used afterwards.
        SendMessageW(GetParent(m_hWnd), WM_MYSTATIC_CLICK, 0, 0);
        return 0;
    default:
        return Default(message, wParam, lParam);
    }
}
