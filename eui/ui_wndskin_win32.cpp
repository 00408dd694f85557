/*
 * Draws and runs a window frame in the non-client area: a gradient caption with title and image
 * buttons, and borders in a single colour. The mouse handlers turn a screen point into a button
 * index with ButtonAt and pass it to SetButtonState, which redraws through PaintFrame. Painting
 * and hit testing both take their places from CaptionButtonRect, so a button reacts where it is
 * drawn. m_pressed links a press to its release, and m_trackingLeave remembers that a leave
 * message was requested. With the frame off, each handler returns 0 and draws nothing.
 */
#include "display.h"
#include "eui_windows.h"
#include "ui_wndskin.h"

namespace EUI {
namespace {
constexpr size_t kMaxCaptionButtons = 20;
}

CUIWndSkin::CUIWndSkin() = default;
CUIWndSkin::~CUIWndSkin() = default;

void CUIWndSkin::SetFrame(bool on, int captionHeight, int borderWidth, int bottomExtra) {
    m_frameOn = on;
    m_captionHeight = captionHeight;
    m_borderWidth = borderWidth;
    m_bottomExtra = bottomExtra;
    if (m_hWnd != nullptr) {
        // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE although the size stays the same;
        // without it the client area would keep the old caption and border sizes.
        SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CUIWndSkin::SetFrameColors(COLORREF first, COLORREF second) {
    m_frameColors[0] = first;
    m_frameColors[1] = second;
}

// Holds at most 255 characters plus the terminator. Once set, even to an empty title by null, this
// text replaces the window's own text in the caption.
void CUIWndSkin::SetTitle(const wchar_t* title) {
    lstrcpynW(m_title, title != nullptr ? title : L"", 256);
    m_titleSet = true;
}

// The order of calls is the order on screen, the first button being the rightmost. An image that
// fails to load still adds its button and returns true; only the limit gives false.
bool CUIWndSkin::AddCaptionButton(UINT id, UINT pngId) {
    if (m_buttons.size() >= kMaxCaptionButtons) {
        return false;
    }
    CaptionButton button;
    button.id = id;
    button.strip = LoadUIImage(GetModuleHandleW(nullptr), pngId, 0, UIImageDesc{kImagePng, pngId, {}});
    m_buttons.push_back(std::move(button));
    return true;
}

void CUIWndSkin::HideCaptionButton(UINT id, bool hidden) {
    for (auto& b : m_buttons) {
        if (b.id == id) {
            b.hidden = hidden;
        }
    }
}

// Window coordinates of a caption button: laid out from the right edge leftwards.
RECT CUIWndSkin::CaptionButtonRect(UINT id) const {
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    // Example with Scale leaving numbers unchanged: window 500 wide, border 4, strips 90 wide. The
    // first button spans 466 to 496, the next 430 to 460. Hidden buttons take no room, and an
    // unknown or hidden id ends in the empty rectangle, which no point can hit.
    int right = (window.right - window.left) - m_borderWidth;
    for (const auto& b : m_buttons) {
        if (b.hidden) {
            continue;
        }
        const int width = b.strip ? b.strip->m_size.width / 3 : 0;
        const int height = b.strip ? b.strip->m_size.height : 0;
        const RECT r{right - width, Scale(1), right, Scale(1) + height};
        if (b.id == id) {
            return r;
        }
        right -= width + Scale(6);
    }
    return RECT{};
}

int CUIWndSkin::ButtonAt(POINT screen) const {
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    const POINT p{screen.x - window.left, screen.y - window.top};
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].hidden) {
            continue;
        }
        const RECT r = CaptionButtonRect(m_buttons[i].id);
        if (PtInRect(&r, p)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gives one button the state and puts the others back to normal, so an index of -1 resets them
// all. Painting only on a real change keeps a stream of mouse moves from redrawing the caption.
void CUIWndSkin::SetButtonState(int index, int state) {
    bool changed = false;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const int wanted = static_cast<int>(i) == index ? state : 1;
        if (m_buttons[i].state != wanted) {
            m_buttons[i].state = wanted;
            changed = true;
        }
    }
    if (changed) {
        PaintFrame();
    }
}

void CUIWndSkin::PaintFrame() {
    if (!m_frameOn || m_hWnd == nullptr) {
        return;
    }
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // The window DC has its origin at the window's corner, the same coordinates CaptionButtonRect
    // uses, and may draw outside the client area.
    HDC dc = GetWindowDC(m_hWnd);
    if (dc == nullptr) {
        return;
    }
    {
        // The caption is composed off-screen and copied in one go, so the gradient never shows
        // without its text and buttons. The block ends the bitmap's life before the DC is
        // released.
        COffscreen band(dc, width, m_captionHeight);
        if (band) {
            // TRIVERTEX channels are 16 bits wide, hence the shift: a blue of 168 becomes 43008.
            TRIVERTEX v[2] = {{0, 0, static_cast<COLOR16>(GetRValue(m_frameColors[0]) << 8),
                               static_cast<COLOR16>(GetGValue(m_frameColors[0]) << 8),
                               static_cast<COLOR16>(GetBValue(m_frameColors[0]) << 8), 0},
                              {width, m_captionHeight, static_cast<COLOR16>(GetRValue(m_frameColors[1]) << 8),
                               static_cast<COLOR16>(GetGValue(m_frameColors[1]) << 8),
                               static_cast<COLOR16>(GetBValue(m_frameColors[1]) << 8), 0}};
            GRADIENT_RECT g{0, 1};
            GradientFill(band.dc(), v, 2, &g, 1, GRADIENT_FILL_RECT_H);
            wchar_t text[256] = {};
            if (m_titleSet) {
                lstrcpynW(text, m_title, 256);
            } else {
                GetWindowTextW(m_hWnd, text, 256);
            }
            const RECT titleRect{m_borderWidth + Scale(10), 0, width, m_captionHeight};
            UIFont font;
            font.height = DefaultFontSize();
            HFONT hfont = m_paint.CreateUIFont(font);
            m_paint.DrawTextIn(band.dc(), titleRect, text, RGB(255, 255, 255), MakeTextStyle(false, false, true, true),
                               hfont, FALSE, TRUE, TRUE);
            if (hfont != nullptr) {
                DeleteObject(hfont);
            }
            for (const auto& b : m_buttons) {
                if (!b.hidden && b.strip) {
                    const RECT r = CaptionButtonRect(b.id);
                    // States count from 1 and frames from 0, so pressed (3) picks frame 2.
                    m_paint.DrawImageFrame(band.dc(), b.strip.get(), r.left, r.top, b.strip->m_size.width / 3,
                                           b.state - 1, m_frameColors[1]);
                }
            }
            band.CopyTo(dc);
        }
    }
    const RECT left{0, m_captionHeight, m_borderWidth, height};
    const RECT right{width - m_borderWidth, m_captionHeight, width, height};
    // The bottom strip is thicker by the extra height: at height 400, border 1 and extra 20 it
    // runs from 379 to 400.
    const RECT bottom{0, height - m_borderWidth - m_bottomExtra, width, height};
    m_paint.FillSolidRect(dc, left, m_frameColors[0]);
    m_paint.FillSolidRect(dc, right, m_frameColors[0]);
    m_paint.FillSolidRect(dc, bottom, m_frameColors[0]);
    ReleaseDC(m_hWnd, dc);
}

void CUIWndSkin::Close() {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Goes through WM_SYSCOMMAND like the system menu, so the window's own handling of that command
// still runs.
void CUIWndSkin::ToggleMaximize() {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
}

void CUIWndSkin::Minimize() {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

LRESULT CUIWndSkin::OnNcHitTest(WPARAM, LPARAM lParam) {
    if (!m_frameOn || m_prevProc == nullptr) {
        return 0;
    }
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    const int distance = GET_Y_LPARAM(lParam) - window.top;
    // Buttons are tested before the band, since they lie within it and HTCAPTION there would make
    // a press drag the window.
    if (ButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0) {
        return 0;
    }
    return distance > Scale(2) && distance <= Scale(32) ? HTCAPTION : 0;
}

LRESULT CUIWndSkin::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
    // Only with a nonzero wParam does lParam point to NCCALCSIZE_PARAMS. Its first rectangle
    // arrives as the new window and leaves as the client area: 0,0,500,400 with caption 32 and
    // border 1 becomes 1,32,499,399.
    if (!m_frameOn || wParam == 0) {
        return 0;
    }
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
    RECT& r = params->rgrc[0];
    r.top += m_captionHeight;
    r.left += m_borderWidth;
    r.right -= m_borderWidth;
    r.bottom -= m_borderWidth;
    return -1;
}

LRESULT CUIWndSkin::OnNcPaint(WPARAM, LPARAM) {
    if (!m_frameOn) {
        return 0;
    }
    PaintFrame();
    return -1;
}

LRESULT CUIWndSkin::OnNcActivate(WPARAM, LPARAM) {
    if (!m_frameOn) {
        return 0;
    }
    PaintFrame();
    // For WM_NCACTIVATE, TRUE lets a deactivation go ahead. The frame looks the same active or
    // inactive.
    return TRUE;
}

LRESULT CUIWndSkin::OnNcMouseMove(WPARAM, LPARAM lParam) {
    if (!m_frameOn) {
        return 0;
    }
    const int index = ButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // Windows drops a leave request once it has fired, so OnNcMouseLeave clears the flag and the
    // next move asks again. A failed request is also retried on the next move.
    if (!m_trackingLeave) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_NONCLIENT, m_hWnd, 0};
        m_trackingLeave = TrackMouseEvent(&track) != FALSE;
    }
    // Only a button in the normal state gets here, so the hover message goes out once per entry.
    // Coming back to the button still held shows it pressed again.
    if (index >= 0 && m_buttons[static_cast<size_t>(index)].state == 1) {
        SetButtonState(index, m_pressed == index ? 3 : 2);
        SendMessageW(m_hWnd, kCaptionHoverMessage, m_buttons[static_cast<size_t>(index)].id, lParam);
    } else if (index < 0) {
        SetButtonState(-1, 1);
    }
    return 0;
}

LRESULT CUIWndSkin::OnNcMouseLeave(WPARAM, LPARAM) {
    if (!m_frameOn) {
        return 0;
    }
    m_trackingLeave = false;
    // Leaving the non-client area cancels the press, so a later release over the button does
    // nothing.
    m_pressed = -1;
    SetButtonState(-1, 1);
    SendMessageW(m_hWnd, kCaptionHoverMessage, 0, 1);
    return 0;
}

LRESULT CUIWndSkin::OnNcMouseHover(WPARAM, LPARAM) {
    if (m_frameOn) {
        PaintFrame();
    }
    return 0;
}

LRESULT CUIWndSkin::OnNcLButtonDown(WPARAM, LPARAM lParam) {
    if (!m_frameOn) {
        return 0;
    }
    const int index = ButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (index < 0) {
        return 0;
    }
    m_pressed = index;
    SetButtonState(index, 3);
    return -1;
}

LRESULT CUIWndSkin::OnNcLButtonUp(WPARAM, LPARAM lParam) {
    if (!m_frameOn) {
        return 0;
    }
    const int index = ButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // The press is cleared whatever happens next, and the action runs only if the release is on
    // the button that was pressed.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (index < 0 || index != pressed) {
        return 0;
    }
    SetButtonState(index, 2);
    // The id is copied before OnCaptionButton runs, so the switch does not depend on what that
    // call does to the button list. The built-in action follows it.
    const UINT id = m_buttons[static_cast<size_t>(index)].id;
    OnCaptionButton(id);
    switch (id) {
    case kCaptionMaximize:
        ToggleMaximize();
        break;
    case kCaptionMinimize:
        Minimize();
        break;
    case kCaptionClose:
        Close();
        break;
    default:
        break;
    }
    return -1;
}

LRESULT CUIWndSkin::OnNcRButtonDown(WPARAM, LPARAM) {
    if (m_frameOn) {
        PaintFrame();
    }
    return 0;
}

LRESULT CUIWndSkin::OnNcLButtonDblClk(WPARAM, LPARAM) {
    if (m_frameOn) {
        PaintFrame();
    }
    return 0;
}

LRESULT CUIWndSkin::OnSize(WPARAM wParam, LPARAM) {
    if (!m_frameOn) {
        return 0;
    }
    // A null region removes any shape set on the window, leaving the full rectangle.
    SetWindowRgn(m_hWnd, nullptr, TRUE);
    if (wParam == SIZE_MAXIMIZED) {
        MONITORINFO info{sizeof(info), {}, {}, 0};
        GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
        // The work area already leaves the taskbar out, wherever "Shell_TrayWnd" sits.
        RECT area = info.rcWork;
        // Negative amounts shrink the rectangle: with Scale unchanged, a work area of
        // 0,0,1920,1040 becomes 8,8,1912,1032.
        InflateRect(&area, -Scale(8), -Scale(8));
        SetWindowPos(m_hWnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT CUIWndSkin::OnActivate(WPARAM, LPARAM) {
    if (m_frameOn) {
        PaintFrame();
    }
    return 0;
}

LRESULT CUIWndSkin::OnSysCommand(WPARAM, LPARAM) {
    return 0;
}

LRESULT CUIWndSkin::OnSetCursor(WPARAM, LPARAM) {
    return 0;
}

LRESULT CUIWndSkin::OnSetText(WPARAM, LPARAM lParam) {
    if (!m_frameOn) {
        return 0;
    }
    // Let the window store its text first, then draw the caption with it.
    const LRESULT result =
        CallWindowProcW(m_prevProc != nullptr ? m_prevProc : DefWindowProcW, m_hWnd, WM_SETTEXT, 0, lParam);
    PaintFrame();
    // The result is nonzero either way, unlike the 0 returned with the frame off.
    return result != 0 ? result : TRUE;
}

LRESULT CUIWndSkin::OnInitMenu(WPARAM, LPARAM) {
    if (m_frameOn) {
        PaintFrame();
    }
    return 0;
}

LRESULT CUIWndSkin::OnAttached(WPARAM, LPARAM) {
    return 0;
}

}  // namespace EUI
