/*
 * Turns a click on a picture button into a WM_SYSCOMMAND for a target window. Mouse messages
 * choose m_current from three picture ids, Invalidate requests the painting, and Paint notes the
 * id in m_lastDrawn so that later moves can tell whether a repaint is due. When m_drawsItself is
 * false, Paint draws nothing and the parent is invalidated instead.
 */
#include "title_button.h"

#include "draw_helpers.h"
#include "scoped_gdi.h"
#include "ui_message.h"

void CTitleButton::SetImages(UINT normal, UINT pressed, UINT hover, UINT command, HWND target, bool drawsItself) {
    m_normal = normal;
    m_pressed = pressed;
    m_hover = hover;
    m_command = command;
    m_target = target;
    m_drawsItself = drawsItself;
    m_current = normal;
    if (m_hWnd != nullptr) {
        Invalidate();
    }
}

void CTitleButton::PreSubclassWindow() {
    EUI::MakeOwnerDrawn(m_hWnd);
    // WS_EX_TRANSPARENT makes siblings beneath the button paint before it does.
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
}

void CTitleButton::Invalidate() {
    if (m_drawsItself) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    } else {
        InvalidateBeneath(true);
    }
}

void CTitleButton::InvalidateBeneath(bool wholeWindow) {
    HWND parent = GetParent(m_hWnd);
    if (parent == nullptr) {
        return;
    }
    if (wholeWindow) {
        InvalidateRect(parent, nullptr, FALSE);
        return;
    }
    RECT r{};
    GetWindowRect(m_hWnd, &r);
    // A null source means screen coordinates, and 2 converts both corners. With the parent's
    // client origin at (400, 100), a corner at (500, 110) becomes (100, 10).
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(parent, &r, TRUE);
}

void CTitleButton::Paint() {
    // Needed even when nothing is drawn, since WM_PAINT keeps coming until the update region is
    // validated.
    const util::scoped_paint paint(m_hWnd);
    HDC dc = paint.dc();
    if (m_drawsItself) {
        RECT client{};
        GetClientRect(m_hWnd, &client);
        DrawResourceImage(dc, m_current, client, true, false, 1.0f);
    }
    m_lastDrawn = static_cast<int>(m_current);
}

LRESULT CTitleButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE: {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_HOVER, m_hWnd, 50};
        // Asked for on each move because a hover request ends once it has fired.
        TrackMouseEvent(&track);
        // Differs while the current picture has not been painted yet.
        if (m_lastDrawn != static_cast<int>(m_current)) {
            Invalidate();
        }
        return 0;
    }
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    case WM_MOUSEHOVER:
        m_current = m_hover;
        if (m_lastDrawn != static_cast<int>(m_current)) {
            Invalidate();
        }
        return 0;
    case WM_MOUSELEAVE:
        m_current = m_normal;
        // A button that draws itself has only the area behind it erased and is then repainted;
        // otherwise the whole parent is invalidated.
        InvalidateBeneath(!m_drawsItself);
        if (m_drawsItself) {
            InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_current = m_pressed;
        Invalidate();
        return 0;  // no capture: a release elsewhere belongs to whatever is under the mouse
    case WM_LBUTTONUP: {
        RECT client{};
        GetClientRect(m_hWnd, &client);
        // These macros keep the sign, so a point left of or above the button stays negative and
        // fails the test.
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (!PtInRect(&client, p)) {
            return 0;
        }
        const std::shared_ptr<bool> alive = AliveFlag();
        // A local copy, because the member cannot be read once the object is gone.
        const HWND self = m_hWnd;
        // Synchronous: closing the target may destroy this button before the call returns.
        SendMessageW(m_target, WM_SYSCOMMAND, m_command, 0);
        // The flag comes first, as it guards the read of m_hWnd; that member is null if the window
        // was destroyed while the object lived on.
        if (*alive && IsWindow(self) && m_hWnd == self) {
            // The release was inside the button, so it returns to the hover picture rather than
            // the normal one.
            m_current = m_hover;
            Invalidate();
        }
        return 0;
    }
    default:
        return Default(message, wParam, lParam);
    }
}
