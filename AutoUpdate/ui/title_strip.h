// CDlgTranspTitle: a see-through strip over the title area of a borderless window. It shows
// nothing of its own except, for the window-icon pictures, a small icon; a press anywhere on
// it drags its owner as if the owner's caption had been pressed.
#pragma once

#include "eui_windows.h"

class CDlgTranspTitle {
public:
    static constexpr UINT kTemplateId = 129;

    CDlgTranspTitle() = default;
    ~CDlgTranspTitle();
    CDlgTranspTitle(const CDlgTranspTitle&) = delete;
    CDlgTranspTitle& operator=(const CDlgTranspTitle&) = delete;

    // A child of owner from template 129 (a frameless child dialog without controls); a
    // program without that template gets the same dialog built in memory.
    BOOL Create(HWND owner);
    // Only the window-icon pictures (pictures::kWindowIcon) are drawn; any other id shows nothing.
    void SetIconId(UINT id);
    UINT GetIconId() const { return m_iconId; }
    HWND GetSafeHwnd() const { return m_hWnd; }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();

    HWND m_hWnd = nullptr;
    HWND m_owner = nullptr;
    UINT m_iconId = 0;
};
