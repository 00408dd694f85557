/*
 * Draws a push button's whole face itself and keeps its state in step with the mouse and the
 * enabled flag. Mouse messages go through transition functions that return the next state and
 * whether to repaint; Apply stores the state and paints at once, while changes of text or enabling
 * post a paint for later. OnPaint turns the state into an index that selects the fill, frame and
 * text colours or the image frame. The setters only store values and do not repaint, and an image
 * must be set before OnAttached, which loads it.
 */
#include "display.h"
#include "eui_windows.h"
#include "ui_widgets.h"

namespace EUI {

CUIButton::CUIButton() : m_radius(Scale(4)) {
    UIFont font;
    // The size is taken at the display scale in force now; a later SetScale does not change this
    // font.
    font.height = DefaultFontSize();
    m_font = m_paint.CreateUIFont(font);
}

CUIButton::~CUIButton() {
    // A font from SetSharedFont belongs to the caller and must not be deleted here.
    if (m_font != nullptr && !m_fontShared) {
        DeleteObject(m_font);
    }
    m_image.reset();
}

void CUIButton::SetFillColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
    m_fillColors[0] = normal;
    m_fillColors[1] = hover;
    m_fillColors[2] = pressed;
    m_fillColors[3] = disabled;
    // Fill colours and image exclude each other: whichever setter is called last decides the
    // square face.
    m_imageMode = false;
}

void CUIButton::SetFrameColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled, int width) {
    m_frameColors[0] = normal;
    m_frameColors[1] = hover;
    m_frameColors[2] = pressed;
    m_frameColors[3] = disabled;
    m_frameWidth = width;
    m_frameOn = true;
}

void CUIButton::SetTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
    m_textColors[0] = normal;
    m_textColors[1] = hover;
    m_textColors[2] = pressed;
    m_textColors[3] = disabled;
}

// Replaces the current font with one the button owns. The height is not scaled here, a null face
// keeps the default of UIFont, and a longer name is cut to 63 characters plus the terminator.
void CUIButton::SetFont(int height, const wchar_t* face) {
    if (m_font != nullptr && !m_fontShared) {
        DeleteObject(m_font);
    }
    UIFont font;
    font.height = height;
    if (face != nullptr) {
        lstrcpynW(font.face, face, 64);
    }
    m_font = m_paint.CreateUIFont(font);
    m_fontShared = false;
}

// The caller keeps ownership, so the handle must stay valid for as long as the button may paint
// with it.
void CUIButton::SetSharedFont(HFONT font) {
    if (m_font != nullptr && !m_fontShared) {
        DeleteObject(m_font);
    }
    m_font = font;
    m_fontShared = true;
}

// With a positive frameCount, frameIndices must hold four entries, one frame number for each
// state; null selects frame 0 for all of them. With frameCount 0 the image is taken as four frames
// side by side, picked by the state index.
void CUIButton::SetImage(const UIImageDesc& desc, int frameCount, const int* frameIndices) {
    m_imageDesc = desc;
    m_imageMode = true;
    m_frameCount = frameCount;
    for (int i = 0; i < 4; ++i) {
        m_frameIndices[i] = frameIndices != nullptr ? frameIndices[i] : 0;
    }
}

void CUIButton::PostPaint() const {
    PostMessageW(m_hWnd, WM_PAINT, 0, 0);
}

void CUIButton::Apply(StateChange change) {
    // Stored first, because OnPaint reads m_state.
    m_state = change.state;
    if (change.repaint) {
        OnPaint(0, 0);
    }
}

LRESULT CUIButton::OnMouseMove(WPARAM, LPARAM) {
    // Windows drops a leave request once it has delivered WM_MOUSELEAVE, so it is renewed on every
    // move; without it the button would not learn that the pointer has gone.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&track);
    Apply(ButtonMouseMove(m_state));
    return 0;
}

LRESULT CUIButton::OnMouseLeave(WPARAM, LPARAM) {
    Apply(ButtonMouseLeave(m_state, IsWindowEnabled(m_hWnd) != FALSE));
    return 0;
}

LRESULT CUIButton::OnLButtonDown(WPARAM, LPARAM) {
    Apply(ButtonLButtonDown(m_state));
    return 0;
}

LRESULT CUIButton::OnLButtonUp(WPARAM, LPARAM) {
    Apply(ButtonLButtonUp(m_state));
    return 0;
}

LRESULT CUIButton::OnEnable(WPARAM wParam, LPARAM) {
    // Only the new flag counts, so a hover or pressed state is dropped here.
    m_state = ButtonStateForEnabled(wParam != 0);
    PostPaint();
    return 0;
}

LRESULT CUIButton::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    // The high word of WM_SETCURSOR's lParam is the mouse message that caused it. Both handlers
    // ignore their parameters, so passing these on does no harm.
    switch (HIWORD(lParam)) {
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(wParam, lParam);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CUIButton::OnEraseBkgnd(WPARAM, LPARAM) {
    PostPaint();
    // The face covers the whole control: the owner-drawn button's own erase would fill it
    // with the parent's brush after the face was drawn.
    return 1;
}

LRESULT CUIButton::OnSetText(WPARAM, LPARAM) {
    PostPaint();
    return 0;
}

LRESULT CUIButton::OnAttached(WPARAM, LPARAM) {
    // The push button paints its own face outside WM_PAINT when it is pressed or focused;
    // owner-drawn, it hands those paints to its parent instead, which leaves them alone.
    const LONG_PTR type = GetWindowLongPtrW(m_hWnd, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        MakeOwnerDrawn(m_hWnd);
    }
    if (m_imageMode) {
        m_image = LoadUIImage(GetModuleHandleW(nullptr), m_imageDesc.resourceId, 0, m_imageDesc);
        // The control takes the size of one frame: an image 400 pixels wide with m_frameCount 0
        // gives a button 100 wide.
        const int frames = m_frameCount > 0 ? m_frameCount : 4;
        if (m_image && m_image->m_size.width > 0) {
            SetWindowPos(m_hWnd, nullptr, 0, 0, m_image->m_size.width / frames, m_image->m_size.height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The window may already be disabled when it is attached, so the first state is asked of it.
    m_state = ButtonStateForEnabled(IsWindowEnabled(m_hWnd) != FALSE);
    return 0;
}

LRESULT CUIButton::OnPaint(WPARAM, LPARAM) {
    GetWindowTextW(m_hWnd, m_text, 256);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // GetDC rather than BeginPaint, because Apply also calls this outside WM_PAINT.
    HDC windowDc = GetDC(m_hWnd);
    if (windowDc == nullptr) {
        return kDefaultOnly;
    }
    {
        // The inner block destroys the off-screen surface before the window DC it was made from is
        // released.
        COffscreen off(windowDc, client.right, client.bottom);
        if (off) {
            const int index = ButtonStateIndex(m_state);
            HDC dc = off.dc();
            // Stays visible outside the corners of the rounded face.
            m_paint.FillSolidRect(dc, client, RGB(255, 255, 255));
            if (m_rounded) {
                // The rounded face's outline is one pixel whatever frame width was set; the
                // frame width belongs to the square face.
                m_paint.FillRoundRect(dc, client.left, client.top, client.right - 1, client.bottom - 1,
                                      m_fillColors[index], Scale(4));
                if (m_frameOn) {
                    m_paint.DrawRoundRectOutline(dc, client.left, client.top, client.right - 1, client.bottom - 1,
                                                 m_frameColors[index], 1, Scale(4));
                }
            } else {
                // An image that failed to load or has no width falls back to the fill colour.
                if (m_imageMode && m_image && m_image->m_size.width > 0) {
                    if (m_frameCount > 0) {
                        m_paint.DrawImageFrame(dc, m_image.get(), 0, 0, m_image->m_size.width / m_frameCount,
                                               m_frameIndices[index], RGB(0, 0, 0));
                    } else {
                        m_paint.DrawImageFrame(dc, m_image.get(), 0, 0, m_image->m_size.width / 4, index,
                                               RGB(255, 255, 255));
                    }
                } else {
                    m_paint.FillSolidRect(dc, client, m_fillColors[index]);
                }
                if (m_frameOn) {
                    m_paint.DrawRectOutline(dc, client.left - 1, client.top - 1, client.right, client.bottom,
                                            m_frameColors[index], m_frameWidth);
                }
            }
            // Bits 4, 2 and 1 become three separate flags in that order: 5 gives true, false,
            // true.
            const DWORD style =
                MakeTextStyle(false, (m_textFormat & 4) != 0, (m_textFormat & 2) != 0, (m_textFormat & 1) != 0);
            m_paint.DrawTextIn(dc, client, m_text, m_textColors[index], style, m_font, FALSE, FALSE, FALSE);
            // The window is touched only once the face and text are complete, so no half-drawn
            // state shows.
            off.CopyTo(windowDc);
        }
    }
    ReleaseDC(m_hWnd, windowDc);
    return kDefaultOnly;
}

}  // namespace EUI
