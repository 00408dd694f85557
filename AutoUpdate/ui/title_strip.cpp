/*
 * Runs a child dialog whose procedure finds its C++ object through the pointer stored in
 * DWLP_USER. Create passes that pointer as the dialog parameter, WM_INITDIALOG stores it, and
 * every later message goes through it to HandleMessage. m_hWnd is set during creation and cleared
 * on WM_NCDESTROY, so it is null whenever no window exists.
 */
#include "title_strip.h"

#include <vector>

#include "display.h"
#include "draw_helpers.h"
#include "scoped_gdi.h"

namespace {

// DLGTEMPLATE of a frameless, control-less child dialog: style, no menu, default class,
// empty title. WORD-aligned as the dialog manager expects.
std::vector<WORD> ChildDialogTemplate() {
    // DLGTEMPLATE takes 18 bytes, which is 9 words. The three zero words after it are the menu,
    // class and title entries that the dialog manager reads directly behind the header.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
    auto* dlg = reinterpret_cast<DLGTEMPLATE*>(words.data());
    dlg->style = WS_CHILD | DS_CONTROL;
    dlg->dwExtendedStyle = WS_EX_TRANSPARENT;
    dlg->cdit = 0;
    dlg->cx = 10;
    dlg->cy = 10;
    return words;
}

}  // namespace

CDlgTranspTitle::~CDlgTranspTitle() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
        // Cleared first, so that the messages sent by DestroyWindow find no object and DialogProc
        // answers FALSE instead of calling into one that is being destroyed.
        SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
        DestroyWindow(m_hWnd);
    }
}

BOOL CDlgTranspTitle::Create(HWND owner) {
    m_owner = owner;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    if (FindResourceW(instance, MAKEINTRESOURCEW(kTemplateId), MAKEINTRESOURCEW(5) /* RT_DIALOG */) != nullptr) {
        m_hWnd = CreateDialogParamW(instance, MAKEINTRESOURCEW(kTemplateId), owner, &CDlgTranspTitle::DialogProc, self);
    } else {
        const std::vector<WORD> words = ChildDialogTemplate();
        m_hWnd = CreateDialogIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                            &CDlgTranspTitle::DialogProc, self);
    }
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    // Painted after the siblings beneath it, so that what they drew stays visible through it.
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    return TRUE;
}

void CDlgTranspTitle::SetIconId(UINT id) {
    m_iconId = id;
    if (m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

INT_PTR CALLBACK CDlgTranspTitle::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // CreateDialogParamW has not returned yet at this point, so the handle is set here for
        // messages handled during creation.
        reinterpret_cast<CDlgTranspTitle*>(lParam)->m_hWnd = window;
        return TRUE;
    }
    auto* self = reinterpret_cast<CDlgTranspTitle*>(GetWindowLongPtrW(window, DWLP_USER));
    return self != nullptr ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CDlgTranspTitle::HandleMessage(UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_ERASEBKGND:
        // A dialog procedure's return value only says that the message was handled; the erase
        // result itself has to go through DWLP_MSGRESULT. WM_CTLCOLORDLG below is an exception and
        // returns its brush directly.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 1);
        return TRUE;  // see-through: never paint a background
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
    case WM_PAINT:
        Paint();
        return TRUE;
    case WM_LBUTTONDOWN:
        // Hand the press to the owner as a caption press: the system then drags the owner.
        ReleaseCapture();
        SendMessageW(m_owner, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return TRUE;
    case WM_NCDESTROY:
        // The owner destroys its children with itself, so the strip's window can go before this
        // object does; the destructor then has nothing to destroy.
        m_hWnd = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void CDlgTranspTitle::Paint() {
    const util::scoped_paint paint(m_hWnd);
    HDC dc = paint.dc();
    if (m_iconId == pictures::kWindowIcon.normal || m_iconId == pictures::kWindowIcon.high) {
        // Adding two separately scaled values keeps each side exactly Scale(20) long, however
        // Scale rounds.
        const RECT r{EUI::Scale(8), EUI::Scale(8), EUI::Scale(8) + EUI::Scale(20), EUI::Scale(8) + EUI::Scale(20)};
        DrawResourceImage(dc, m_iconId, r, false, false, 1.0f);
    }
}
