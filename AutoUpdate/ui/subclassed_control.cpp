/*
 * Routes a window's messages to a C++ object through the common-controls subclass functions.
 * Subclass stores the object's pointer with the window, SubclassProc turns it back and calls the
 * virtual WindowProc, and Default passes a message down the chain.
 */
#include "subclassed_control.h"

namespace {
constexpr UINT_PTR kSubclassId = 0x5356;  // one subclass of ours per control
}

CSubclassedControl::~CSubclassedControl() {
    Unsubclass();
    *m_alive = false;
}

void CSubclassedControl::Unsubclass() {
    // Clearing the handle below makes a second call harmless, as when the window goes before the
    // object.
    if (m_hWnd != nullptr) {
        RemoveWindowSubclass(m_hWnd, &CSubclassedControl::SubclassProc, kSubclassId);
        m_hWnd = nullptr;
    }
}

BOOL CSubclassedControl::Subclass(HWND window) {
    if (window == nullptr || m_hWnd != nullptr ||
        !SetWindowSubclass(window, &CSubclassedControl::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
        return FALSE;
    }
    m_hWnd = window;
    // Runs after m_hWnd is set because overrides use it.
    PreSubclassWindow();
    return TRUE;
}

LRESULT CSubclassedControl::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefSubclassProc(m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CSubclassedControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                  DWORD_PTR data) {
    auto* self = reinterpret_cast<CSubclassedControl*>(data);
    if (message == WM_NCDESTROY) {
        // The last message bypasses WindowProc and goes down the chain before the subclass is
        // removed.
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        self->Unsubclass();
        return result;
    }
    return self->WindowProc(message, wParam, lParam);
}
