/*
 * Turns the window text into positioned text pieces and clickable rectangles. Parse fills m_text,
 * Layout derives m_pieces and m_boxes from it, and painting and hit testing read those. A change
 * of text, font or size clears m_laidOut; LinkAt then lays out again on demand, while Paint does
 * so each time. A mouse click reaches the shell opener only through OpenLink, which checks the
 * address first.
 */
#include "xhtml_static.h"

#include "scoped_gdi.h"
#include "ui_message.h"

namespace {

// One opener serves all controls. As a local static it is initialised on first use, so it is ready
// even when called from another file's static initialiser.
CXHTMLStatic::ShellOpen& ShellOpener() {
    static CXHTMLStatic::ShellOpen open = &CXHTMLStatic::OpenWithShell;
    return open;
}

}  // namespace

void CXHTMLStatic::SetShellOpen(ShellOpen open) {
    // An empty function puts the default back, so OpenLink never calls an empty std::function,
    // which would throw.
    ShellOpener() = open ? std::move(open) : &OpenWithShell;
}

void CXHTMLStatic::OpenWithShell(const std::wstring& address) {
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CXHTMLStatic::PreSubclassWindow() {
    // Without SS_NOTIFY a static reports itself as transparent to the mouse and its parent gets
    // the clicks. The HTCLIENT answer to WM_NCHITTEST serves the same end.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | SS_NOTIFY);
    // The template's text was set before the control was taken over, so no WM_SETTEXT will arrive
    // for it.
    Parse();
}

void CXHTMLStatic::SetBkColor(COLORREF colour) {
    m_background = colour;
    if (m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CXHTMLStatic::SetTextColor(COLORREF colour) {
    m_textColour = colour;
    if (m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

bool CXHTMLStatic::OpenLink(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_text.links.size()) {
        return false;
    }
    const std::wstring& address = m_text.links[static_cast<std::size_t>(index)];
    // Markup comes from our own texts, but a link must never start a program or open a file.
    if (!IsOpenableLink(address)) {
        return false;
    }
    ShellOpener()(address);
    return true;
}

void CXHTMLStatic::Parse() {
    const int length = GetWindowTextLengthW(m_hWnd);
    // GetWindowTextW counts and writes a terminating zero, hence one extra character, which the
    // resize below drops again.
    std::wstring markup(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(m_hWnd, markup.data(), length + 1);
    markup.resize(static_cast<std::size_t>(length));
    m_text = ParseRichText(markup);
    // The old pieces hold indexes into the previous runs and must not be used with the new text.
    m_laidOut = false;
}

void CXHTMLStatic::Layout(HDC dc) {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    {
        // Measuring needs the same font that Paint selects, or the wrapping and link rectangles
        // would not match the drawn text.
        const util::scoped_select_object font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        m_lineHeight = metrics.tmHeight;
        m_pieces = LayoutRichText(m_text, client.right, [dc](const std::wstring& s) {
            SIZE size{};
            GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
            return static_cast<int>(size.cx);
        });
    }
    m_boxes.clear();
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const RichTextPiece& p = m_pieces[i];
        const int top = p.line * m_lineHeight;
        m_boxes.push_back({RECT{p.x, top, p.x + p.width, top + m_lineHeight}, m_text.runs[p.run].link, i});
    }
    m_laidOut = true;
}

int CXHTMLStatic::LinkAt(POINT p) {
    if (!m_laidOut) {
        HDC dc = GetDC(m_hWnd);
        Layout(dc);
        ReleaseDC(m_hWnd, dc);
    }
    for (const Box& box : m_boxes) {
        if (box.link >= 0 && PtInRect(&box.rect, p)) {
            return box.link;
        }
    }
    return -1;
}

RECT CXHTMLStatic::LinkRect(int index) {
    LinkAt(POINT{-1, -1});  // lays out when needed
    for (const Box& box : m_boxes) {
        if (box.link == index) {
            return box.rect;
        }
    }
    return RECT{};
}

void CXHTMLStatic::Paint() {
    const EUI::CBufferedPaint paint(m_hWnd);
    if (!paint) {
        return;
    }
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    // Laid out even when m_laidOut is set, so the text drawn and the boxes used by later hit tests
    // come from the same pass.
    Layout(dc);
    const COLORREF old = ::SetBkColor(dc, m_background);
    // An opaque ExtTextOutW without text simply fills the rectangle. It is the only background
    // fill, since WM_ERASEBKGND is answered without painting.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    ::SetBkColor(dc, old);
    const util::scoped_select_object font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    for (const RichTextPiece& p : m_pieces) {
        const RichTextRun& run = m_text.runs[p.run];
        ::SetTextColor(dc, run.hasColor ? run.color : m_textColour);
        TextOutW(dc, p.x, p.line * m_lineHeight, p.text.c_str(), static_cast<int>(p.text.size()));
    }
}

LRESULT CXHTMLStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        // The default handler must store the new text first, because Parse reads it back from the
        // window.
        const LRESULT result = Default(message, wParam, lParam);
        Parse();
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return result;
    }
    case WM_SETFONT:
    case WM_SIZE: {
        const LRESULT result = Default(message, wParam, lParam);
        m_laidOut = false;
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return result;
    }
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETCURSOR: {
        // WM_SETCURSOR carries a hit-test code but no position, so the cursor is asked for in
        // screen coordinates and converted.
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(m_hWnd, &p);
        if (LinkAt(p) >= 0) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        return Default(message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
        m_pressedLink = LinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP: {
        const int link = LinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Pressing on link 0 and releasing on link 1, or beside any link, opens nothing.
        const bool same = link >= 0 && link == m_pressedLink;
        m_pressedLink = -1;
        if (same) {
            OpenLink(link);
        }
        return 0;
    }
    default:
        return Default(message, wParam, lParam);
    }
}
