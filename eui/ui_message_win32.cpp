// The toolkit's message hook: a window's procedure taken over and its messages routed to one
// handler each (eui/ui_message.h).
#include <iterator>

#include "eui_windows.h"
#include "ui_message.h"
#include "ui_widgets.h"

namespace EUI {
namespace {

using Handler = LRESULT (CUIMessage::*)(WPARAM, LPARAM);

// Pairs a message with a member pointer. Calling through it is still a virtual call, so a derived
// class's override runs.
struct Route {
    UINT message;
    Handler handler;
};

// The messages a hook dispatches, in the order of the handler slots.
const Route kRoutes[] = {
    {WM_NCPAINT, &CUIMessage::OnNcPaint},
    {WM_NCHITTEST, &CUIMessage::OnNcHitTest},
    {WM_NCCALCSIZE, &CUIMessage::OnNcCalcSize},
    {WM_NCACTIVATE, &CUIMessage::OnNcActivate},
    {WM_NCMOUSEMOVE, &CUIMessage::OnNcMouseMove},
    {WM_NCMOUSELEAVE, &CUIMessage::OnNcMouseLeave},
    {WM_NCMOUSEHOVER, &CUIMessage::OnNcMouseHover},
    {WM_NCLBUTTONDOWN, &CUIMessage::OnNcLButtonDown},
    {WM_NCLBUTTONUP, &CUIMessage::OnNcLButtonUp},
    {WM_NCRBUTTONDOWN, &CUIMessage::OnNcRButtonDown},
    {WM_NCLBUTTONDBLCLK, &CUIMessage::OnNcLButtonDblClk},
    {WM_PAINT, &CUIMessage::OnPaint},
    {WM_SIZE, &CUIMessage::OnSize},
    {WM_ACTIVATE, &CUIMessage::OnActivate},
    {WM_SYSCOMMAND, &CUIMessage::OnSysCommand},
    {WM_COMMAND, &CUIMessage::OnCommand},
    {WM_HSCROLL, &CUIMessage::OnHScroll},
    {WM_VSCROLL, &CUIMessage::OnVScroll},
    {WM_MOUSEMOVE, &CUIMessage::OnMouseMove},
    {WM_MOUSEWHEEL, &CUIMessage::OnMouseWheel},
    {WM_MOUSELEAVE, &CUIMessage::OnMouseLeave},
    {WM_LBUTTONUP, &CUIMessage::OnLButtonUp},
    {WM_LBUTTONDOWN, &CUIMessage::OnLButtonDown},
    {WM_LBUTTONDBLCLK, &CUIMessage::OnLButtonDblClk},
    {WM_RBUTTONUP, &CUIMessage::OnRButtonUp},
    {WM_RBUTTONDOWN, &CUIMessage::OnRButtonDown},
    {WM_ERASEBKGND, &CUIMessage::OnEraseBkgnd},
    {WM_SETCURSOR, &CUIMessage::OnSetCursor},
    {BM_SETCHECK, &CUIMessage::OnSetCheck},
    {WM_ENABLE, &CUIMessage::OnEnable},
    {WM_SHOWWINDOW, &CUIMessage::OnShowWindow},
    {WM_KILLFOCUS, &CUIMessage::OnKillFocus},
    {WM_DRAWITEM, &CUIMessage::OnDrawItem},
    {CB_SETCURSEL, &CUIMessage::OnSetCurSel},
    {CB_SELECTSTRING, &CUIMessage::OnSelectString},
    {WM_SETTEXT, &CUIMessage::OnSetText},
    {WM_INITMENU, &CUIMessage::OnInitMenu},
    {WM_WINDOWPOSCHANGING, &CUIMessage::OnWindowPosChanging},
    {WM_CTLCOLORDLG, &CUIMessage::OnCtlColorDlg},
    {WM_CTLCOLORSTATIC, &CUIMessage::OnCtlColorStatic},
    {WM_CLOSE, &CUIMessage::OnClose},
    {WM_DESTROY, &CUIMessage::OnDestroy},
    {WM_NOTIFY, &CUIMessage::OnNotify},
    {WM_DROPFILES, &CUIMessage::OnDropFiles},
    {kAttachMessage, &CUIMessage::OnAttached},
};

}  // namespace

CUIMessage::CUIMessage() : m_alive(std::make_shared<bool>(true)) {}

CUIMessage::~CUIMessage() {
    // The window gets its old procedure back first, so later messages no longer look for this
    // object.
    Unhook();
    *m_alive = false;
}

void CUIMessage::Unhook() {
    if (m_hWnd != nullptr) {
        // The window may already be gone, in which case there is no procedure to restore.
        if (m_prevProc != nullptr && IsWindow(m_hWnd)) {
            SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_prevProc));
        }
        RemovePropW(m_hWnd, kHookProperty);
    }
    // With the handle cleared a second Unhook does nothing, and Attach accepts a new window.
    m_hWnd = nullptr;
    m_prevProc = nullptr;
    m_userValue = 0;
}

// One hook serves one window at a time: a second Attach fails until Unhook has cleared m_hWnd.
BOOL CUIMessage::Attach(HWND window, LPARAM userValue) {
    if (window == nullptr || !IsWindow(window) || m_hWnd != nullptr) {
        return FALSE;
    }
    // SetWindowLongPtrW returns 0 both on failure and when the old value was 0. Only the last
    // error tells them apart, so it must be cleared beforehand.
    SetLastError(0);
    const LONG_PTR previous =
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CUIMessage::WindowProc));
    if (previous == 0 && GetLastError() != 0) {
        return FALSE;
    }
    m_prevProc = reinterpret_cast<WNDPROC>(previous);
    // WindowProc finds the hook through this property. Until it and m_hWnd are set, messages go to
    // the default window procedure.
    SetPropW(window, kHookProperty, this);
    m_hWnd = window;
    m_userValue = userValue;
    // Sent last and synchronously: OnAttached runs before Attach returns and may rely on m_hWnd,
    // m_prevProc and the user value.
    SendMessageW(window, kAttachMessage, 0, 0);
    return TRUE;
}

LRESULT CUIMessage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A high word of 1 marks a keyboard accelerator. The result of OnAccelerator is dropped, and
    // the 0 below passes the command on to the window's own procedure.
    if (HIWORD(wParam) == 1) {
        OnAccelerator(wParam, lParam);
    }
    return 0;
}

// Looks the message up in kRoutes, runs its handler and turns the result into an answer. After the
// handler returns, only the local copies are used, since the members may no longer exist.
LRESULT CUIMessage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Copies: the handler may destroy this object.
    const HWND window = m_hWnd;
    const WNDPROC previous = m_prevProc;
    const std::shared_ptr<bool> alive = m_alive;

    bool handled = false;
    LRESULT result = 0;
    for (const Route& route : kRoutes) {
        if (route.message == message) {
            result = (this->*route.handler)(wParam, lParam);
            handled = true;
            break;
        }
    }
    if (handled && result == kDefaultOnly) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A message without a route takes the same way as a handler result of 0, so the window keeps
    // its normal behaviour for it.
    if (previous != nullptr) {
        if (!handled || result == 0) {
            // The handler destroyed the hook, so the message ends here and the old procedure is
            // not called.
            if (!*alive) {
                return 0;
            }
            return CallWindowProcW(previous, window, message, wParam, lParam);
        }
        return result;
    }
    // With no earlier procedure to ask, a handler's 0 is itself the answer.
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK CUIMessage::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) {
        return 0;
    }
    auto* hook = static_cast<CUIMessage*>(GetPropW(window, kHookProperty));
    // Covers messages that arrive while Attach or Unhook is halfway through.
    if (hook == nullptr || hook->m_hWnd == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message != WM_NCDESTROY) {
        return hook->OnMessage(message, wParam, lParam);
    }
    // The window goes before its hook: give the window back its procedure and forget it, so
    // that the later destruction of the hook touches no stale handle.
    const std::shared_ptr<bool> alive = hook->m_alive;
    // WM_NCDESTROY has no route, so the window's own procedure sees it before the hook lets go.
    const LRESULT result = hook->OnMessage(message, wParam, lParam);
    // If the hook was deleted meanwhile, its destructor has already unhooked the window.
    if (*alive) {
        hook->Unhook();
    }
    return result;
}

}  // namespace EUI
