
/*
 * Paints a progress bar over the native control, which still keeps the position. OnPaint asks for
 * it with PBM_GETPOS and draws off screen with a custom callback, two images or plain colours, in
 * that order of preference. The native painting is skipped.
 */
#include "display.h"
#include "eui_windows.h"
#include "ui_widgets.h"

namespace EUI {

void CUIProgress::SetColors(COLORREF background, COLORREF emptyFrame, COLORREF frame, COLORREF bar) {
    m_background = background;
    m_emptyFrame = emptyFrame;
    m_frame = frame;
    m_bar = bar;
    // Setting colours also switches image drawing off.
    m_imageMode = false;
}

void CUIProgress::SetCustomDraw(CustomDraw draw, LPARAM user) {
    m_customDraw = std::move(draw);
    m_customUser = user;
}

LRESULT CUIProgress::OnShowWindow(WPARAM, LPARAM) {
    // Posted, not sent, because the window is not yet visible during WM_SHOWWINDOW and OnPaint
    // would return at once.
    PostMessageW(m_hWnd, WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUIProgress::OnPaint(WPARAM, LPARAM) {
    if (!IsWindowVisible(m_hWnd)) {
        return kDefaultOnly;
    }
    GetClientRect(m_hWnd, &m_lastClient);
    const int width = m_lastClient.right;
    const int height = m_lastClient.bottom;
    // A window DC covers the whole client area, even for the posted WM_PAINT, which has no update
    // region.
    HDC windowDc = GetDC(m_hWnd);
    if (windowDc == nullptr) {
        return kDefaultOnly;
    }
    {
        COffscreen off(windowDc, width, height);
        if (off) {
            const int position = static_cast<int>(SendMessageW(m_hWnd, PBM_GETPOS, 0, 0));
            if (m_customDraw) {
                // Takes the position as a percentage: 30 of a 200 pixel width gives 60.
                m_lastBarWidth = position * width / 100;
                // A callback result of -1 keeps the drawing off the window.
                if (m_customDraw(off.dc(), *this, m_customUser) != -1) {
                    off.CopyTo(windowDc);
                }
            } else {
                m_paint.FillSolidRect(off.dc(), m_lastClient, m_background);
                const BarRect bar = ProgressFillRect(position, width, height);
                m_lastBarWidth = bar.right - bar.left;
                if (m_imageMode && m_trackImage && m_barImage) {
                    m_paint.DrawImage(off.dc(), m_trackImage.get(), 0, 0);
                    // The image's right edge sits at the end of the fill: 100 wide and filled to
                    // 30, it starts at -70.
                    m_paint.DrawImage(off.dc(), m_barImage.get(), bar.right - m_barImage->m_size.width, 0);
                } else {
                    const RECT fill{bar.left, bar.top, bar.right, bar.bottom};
                    if (fill.right > fill.left) {
                        m_paint.FillSolidRect(off.dc(), fill, m_bar);
                    }
                    m_paint.DrawRectOutline(off.dc(), -Scale(1), -Scale(1), width, height,
                                            position > 0 ? m_frame : m_emptyFrame, 1);
                }
                off.CopyTo(windowDc);
            }
        }
    }
    ReleaseDC(m_hWnd, windowDc);
    // The default procedure validates the update region, which this handler has not done.
    return kDefaultOnly;
}

}  // namespace EUI
