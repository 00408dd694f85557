// The toolkit's message hook (Windows only).
//
// CUIMessage takes over the window procedure of an existing window and hands the messages
// of its table to one virtual handler each. A handler's result decides what happens next:
//   -2     the default window procedure answers, the window's own procedure is skipped;
//   0      the window's own procedure also sees the message and its result is returned;
//   other  returned as the message result.
// Every skinned widget derives from it.
#pragma once

#include <memory>

#include "eui_windows.h"
#include "ui_paint.h"

namespace EUI {

// Sent to a window right after its hook is installed: each class's initialisation point.
constexpr UINT kAttachMessage = 5121;
// The window property through which the toolkit's window procedure finds the hook.
constexpr const wchar_t* kHookProperty = L"EUI_MESSAGE";
// Handler result that sends the message to the default window procedure only.
constexpr LRESULT kDefaultOnly = -2;

class CUIMessage {
public:
    CUIMessage();
    virtual ~CUIMessage();
    CUIMessage(const CUIMessage&) = delete;
    CUIMessage& operator=(const CUIMessage&) = delete;

    // Installs the hook; false (and nothing changed) when the procedure cannot be replaced.
    BOOL Attach(HWND window, LPARAM userValue = 0);
    LPARAM GetUserValue() const { return m_userValue; }

    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcPaint(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcHitTest(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcCalcSize(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcActivate(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcMouseMove(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcMouseLeave(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcMouseHover(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcLButtonDown(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcLButtonUp(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcRButtonDown(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNcLButtonDblClk(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnPaint(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSize(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnActivate(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSysCommand(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnHScroll(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnVScroll(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnMouseMove(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnMouseWheel(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnMouseLeave(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnLButtonUp(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnLButtonDown(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnLButtonDblClk(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnRButtonUp(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnRButtonDown(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSetCursor(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSetCheck(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnEnable(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnShowWindow(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnKillFocus(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnDrawItem(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSetCurSel(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSelectString(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnSetText(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnInitMenu(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnWindowPosChanging(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnReserved(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnCtlColorDlg(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnCtlColorStatic(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnClose(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnDestroy(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnNotify(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnDropFiles(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnAccelerator(WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnAttached(WPARAM, LPARAM) { return 0; }
    virtual HWND GetWindow() const { return m_hWnd; }

protected:
    WNDPROC m_prevProc = nullptr;
    HWND m_hWnd = nullptr;
    LPARAM m_userValue = 0;
    // Cleared when the object goes away, so that a dispatch in progress can tell that its
    // handler destroyed the hook and must not touch the object any more.
    std::shared_ptr<bool> m_alive;
    CUIPaint m_paint;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Unhook();
};

}  // namespace EUI
