
/*
 * A vertical scroll bar drawn and operated in place of the native one. The mouse handlers change
 * m_info and m_hot, GetThumbRect turns m_info into a rectangle, and OnPaint and HitTestBar both
 * use that rectangle, so what is drawn and what can be grabbed agree. Positions chosen by the user
 * leave through Report. Parts are numbered 0 for the upper arrow, 1 for the lower, 5 for the thumb
 * and -1 for none. Most handlers return -1, which keeps the native procedure from acting as well.
 */
#include <algorithm>

#include "display.h"
#include "eui_windows.h"
#include "scoped_gdi.h"
#include "ui_widgets.h"

namespace EUI {
namespace {

constexpr COLORREF kTrack = RGB(241, 243, 246);
// Indexed by state: 0 at rest, 1 under the mouse, 2 while dragging.
constexpr COLORREF kThumb[3] = {RGB(193, 199, 208), RGB(168, 176, 189), RGB(140, 150, 166)};
constexpr COLORREF kArrow[3] = {RGB(225, 229, 235), RGB(205, 211, 220), RGB(185, 193, 205)};

}  // namespace

CUIScrollBar::CUIScrollBar() {
    m_info.cbSize = sizeof(m_info);
    m_info.nMax = 100;
    m_info.nPage = 10;
}

CUIScrollBar::~CUIScrollBar() {
    HWND bar = m_bar;
    m_bar = nullptr;
    // The parent may have destroyed its child window already.
    if (bar != nullptr && IsWindow(bar)) {
        DestroyWindow(bar);  // the hook goes with the window
    }
}

BOOL CUIScrollBar::CreateBar(HWND parent, int width, DWORD style) {
    RECT client{};
    GetClientRect(parent, &client);
    m_bar = CreateWindowExW(0, L"scrollbar", L"", WS_CHILD | WS_VISIBLE | SBS_VERT | style, client.right - width, 0,
                            width, client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_bar == nullptr) {
        return FALSE;
    }
    m_width = width;
    m_height = client.bottom;
    return Attach(m_bar, 0);
}

void CUIScrollBar::SetImages(std::unique_ptr<CUIImage> up, std::unique_ptr<CUIImage> down,
                             std::unique_ptr<CUIImage> thumb, std::unique_ptr<CUIImage> track) {
    m_up = std::move(up);
    m_down = std::move(down);
    m_thumb = std::move(thumb);
    m_track = std::move(track);
}

// Copies just the fields named in fMask. The position is stored unchecked; GetThumbRect limits it
// when drawing.
void CUIScrollBar::SetScrollInfo(const SCROLLINFO& info) {
    if (info.fMask & SIF_RANGE) {
        m_info.nMin = info.nMin;
        m_info.nMax = info.nMax;
    }
    if (info.fMask & SIF_PAGE) {
        m_info.nPage = info.nPage;
    }
    if (info.fMask & SIF_POS) {
        m_info.nPos = info.nPos;
    }
    if (info.fMask & SIF_TRACKPOS) {
        m_info.nTrackPos = info.nTrackPos;
    }
    if (m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

int CUIScrollBar::ArrowHeight(const std::unique_ptr<CUIImage>& arrow) const {
    // Without a usable image the arrow is as high as the bar is wide, a square.
    return arrow && arrow->m_size.height > 0 ? arrow->m_size.height : m_width;
}

int CUIScrollBar::HitTestBar(int x, int y) {
    if (x == 65535 || y == 65535) {
        return -1;
    }
    if (y <= ArrowHeight(m_up)) {
        return 0;
    }
    if (y >= m_height - ArrowHeight(m_down)) {
        return 1;
    }
    const RECT thumb = GetThumbRect();
    // The bare track also gives -1, so a press there does not scroll.
    return y >= thumb.top && y < thumb.bottom && x >= 0 && x < m_width ? 5 : -1;
}

// Maps the range to pixels. With height 200, arrows of 16, range 0 to 100 and page 10, the track
// is 168 and the thumb 10 * 168 / 101 = 16, if Scale(8) is no more. Position 45 of 91 puts its top
// at 16 + 152 * 45 / 91 = 91.
RECT CUIScrollBar::GetThumbRect() {
    const int up = ArrowHeight(m_up);
    const int track = std::max(0, m_height - up - ArrowHeight(m_down));
    const int range = m_info.nMax - m_info.nMin + 1;
    if (range <= 0) {
        return RECT{0, up, m_width, up};
    }
    // The lower limit is itself capped by the track, since std::clamp needs low to be no greater
    // than high.
    const int length = std::clamp(static_cast<int>(m_info.nPage) * track / range, std::min(Scale(8), track), track);
    // During a drag the thumb follows the tracked position; nPos changes on release.
    const int position = m_dragging ? m_info.nTrackPos : m_info.nPos;
    // At least 1, so a page as large as the range does not divide by zero.
    const int travel = std::max(1, range - static_cast<int>(m_info.nPage));
    const int top = up + (track - length) * std::clamp(position - m_info.nMin, 0, travel) / travel;
    return RECT{0, top, m_width, top + length};
}

LRESULT CUIScrollBar::OnPaint(WPARAM, LPARAM) {
    const util::scoped_paint paint(m_hWnd);
    HDC windowDc = paint.dc();
    {
        COffscreen off(windowDc, m_width, m_height);
        if (off) {
            HDC dc = off.dc();
            const int up = ArrowHeight(m_up);
            const int down = ArrowHeight(m_down);
            auto frame = [&](int part) { return m_hot == part ? (m_dragging ? 2 : 1) : 0; };
            m_paint.FillSolidRect(dc, RECT{0, 0, m_width, m_height}, kTrack);
            const RECT thumb = GetThumbRect();
            if (m_up && m_up->HasPicture()) {
                // An arrow image is a strip of three frames, one for each state.
                m_paint.DrawImageFrame(dc, m_up.get(), 0, 0, m_up->m_size.width / 3, frame(0), kTrack);
            } else {
                m_paint.FillSolidRect(dc, RECT{0, 0, m_width, up}, kArrow[frame(0)]);
            }
            if (m_down && m_down->HasPicture()) {
                m_paint.DrawImageFrame(dc, m_down.get(), 0, m_height - down, m_down->m_size.width / 3, frame(1),
                                       kTrack);
            } else {
                m_paint.FillSolidRect(dc, RECT{0, m_height - down, m_width, m_height}, kArrow[frame(1)]);
            }
            m_paint.FillRoundRect(dc, 2, thumb.top + 1, m_width - 3, thumb.bottom - 2, kThumb[frame(5)], Scale(3));
            off.CopyTo(windowDc);
        }
    }
    return -1;
}

LRESULT CUIScrollBar::OnSize(WPARAM, LPARAM lParam) {
    m_width = LOWORD(lParam);
    m_height = HIWORD(lParam);
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return -1;
}

LRESULT CUIScrollBar::OnMouseMove(WPARAM, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    if (m_dragging) {
        const int up = ArrowHeight(m_up);
        const int track = std::max(1, m_height - up - ArrowHeight(m_down));
        const RECT thumb = GetThumbRect();
        const int length = thumb.bottom - thumb.top;
        const int travel = std::max(1, m_info.nMax - m_info.nMin + 1 - static_cast<int>(m_info.nPage));
        // Where the thumb's top should be within the track, kept between its two ends.
        const int top = std::clamp(y - m_dragOffset - up, 0, std::max(0, track - length));
        // Reverses the sum in GetThumbRect, rounding down: top 75 with 152 free pixels and travel
        // 91 gives 75 * 91 / 152 = 44.
        m_info.nTrackPos = m_info.nMin + top * travel / std::max(1, track - length);
        Report(m_info.nTrackPos);
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return -1;
    }
    const int hot = HitTestBar(x, y);
    if (hot != m_hot) {
        m_hot = hot;
        // A leave request is used up by one WM_MOUSELEAVE, so it is made again when the
        // highlighted part changes.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return -1;
}

LRESULT CUIScrollBar::OnMouseLeave(WPARAM, LPARAM) {
    // The highlight stays while dragging, as the captured mouse may move outside the bar.
    if (!m_dragging) {
        m_hot = -1;
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return -1;
}

LRESULT CUIScrollBar::OnLButtonDown(WPARAM, LPARAM lParam) {
    const int y = GET_Y_LPARAM(lParam);
    m_hot = HitTestBar(GET_X_LPARAM(lParam), y);
    if (m_hot == 5) {
        m_dragging = true;
        m_dragOffset = y - GetThumbRect().top;
        m_info.nTrackPos = m_info.nPos;
        // Capture keeps moves and the release coming when the mouse leaves the bar.
        SetCapture(m_hWnd);
    } else if (m_hot == 0 || m_hot == 1) {
        // The last position still shows a full page: 100 - 10 + 1 = 91. A page larger than the
        // range leaves nMin.
        const int maxPos = std::max(m_info.nMin, m_info.nMax - static_cast<int>(m_info.nPage) + 1);
        m_info.nPos = std::clamp(m_info.nPos + (m_hot == 0 ? -1 : 1), m_info.nMin, maxPos);
        Report(m_info.nPos);
    }
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return -1;
}

LRESULT CUIScrollBar::OnLButtonUp(WPARAM, LPARAM) {
    if (m_dragging) {
        m_dragging = false;
        // Makes the tracked position final; the last move has already reported it.
        m_info.nPos = m_info.nTrackPos;
        ReleaseCapture();
    }
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return -1;
}

LRESULT CUIScrollBar::OnLButtonDblClk(WPARAM, LPARAM) {
    return -1;
}

LRESULT CUIScrollBar::OnAttached(WPARAM, LPARAM) {
    // Takes the size from the window itself, so a bar not made by CreateBar starts with the right
    // one too.
    RECT client{};
    GetClientRect(m_hWnd, &client);
    m_width = client.right;
    m_height = client.bottom;
    return 0;
}

void CUIScrollBar::Report(int position) {
    // A callback replaces the parent's notification altogether.
    if (m_callback) {
        m_callback(*this, position);
        return;
    }
    // Without a callback the parent learns the position as a standard thumb-track scroll.
    HWND parent = GetParent(m_hWnd);
    SCROLLINFO info = m_info;
    // Only the position is passed, so the parent's own range and page stay as they are.
    info.fMask = SIF_POS;
    info.nPos = position;
    ::SetScrollInfo(parent, SB_VERT, &info, TRUE);
    // The message has just 16 bits for the position, so 70000 arrives as 4464. The full value was
    // stored in the parent's scroll information just before.
    PostMessageW(parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, position), 0);
}

}  // namespace EUI
