// A standard control of a dialog template taken over by a C++ object: the object sees every
// message first and passes on what it does not consume. The subclass goes with the object or
// with the window, whichever goes first.
#pragma once

#include <memory>

#include "eui_windows.h"

class CSubclassedControl {
public:
    CSubclassedControl() = default;
    virtual ~CSubclassedControl();
    CSubclassedControl(const CSubclassedControl&) = delete;
    CSubclassedControl& operator=(const CSubclassedControl&) = delete;

    BOOL Subclass(HWND window);
    BOOL SubclassDlgItem(UINT id, HWND parent) { return Subclass(GetDlgItem(parent, static_cast<int>(id))); }
    HWND GetSafeHwnd() const { return m_hWnd; }

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }
    // Called once the subclass is in place: the control's initialisation point.
    virtual void PreSubclassWindow() {}
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    // False once the object was destroyed while one of its messages was handled.
    std::shared_ptr<bool> AliveFlag() const { return m_alive; }

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);
    void Unsubclass();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
