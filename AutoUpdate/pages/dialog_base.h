// The small window layer the installer's dialogs stand on: a dialog object bound to a dialog
// template, created as a child page or run modally with a message loop that lets every dialog
// between a key's target and the top window filter it first (PreTranslateMessage), and a way to
// run a piece of work on the thread that owns a window.
#pragma once

#include <functional>

#include "eui_windows.h"

class CDialogBase {
public:
    CDialogBase() = default;
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // A modeless dialog (a child page when the template says so).
    BOOL Create(UINT templateId, HWND parent);
    // Runs the dialog modally over owner (disabled meanwhile); the value given to EndDialog.
    INT_PTR DoModal(UINT templateId, HWND owner);
    void EndDialog(INT_PTR result);
    void DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    bool IsModalRunning() const { return m_modal && m_hWnd != nullptr && !m_endRequested; }

    // Key-down filtering before the message reaches its control: true swallows it.
    virtual bool PreTranslateMessage(MSG& message);

    // Runs work on the thread that owns window and returns when it is done; from that thread
    // itself it runs at once. False when the window no longer exists.
    static bool RunOnWindowThread(HWND window, const std::function<void()>& work);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // Messages of the dialog; set handled to answer them.
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Called when the window goes away (the object stays).
    virtual void OnDestroyed() {}

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunModalLoop();

    bool m_modal = false;
    bool m_endRequested = false;
    INT_PTR m_result = IDCANCEL;
};

// The dialog object of a window, or null.
CDialogBase* DialogOf(HWND window);
// Handled by every dialog: runs the std::function<void()>* of lParam.
constexpr UINT WM_RUN_ON_THREAD = WM_APP + 0x301;

// A dialog window without any frame or caption of the system's: the installer's windows draw
// their own. Returns after the frame change has been applied.
void MakeBorderless(HWND window);

// A brush that paints a page's own background under transparent child controls: the page draws
// its background once into a bitmap, and every control gets the part beneath it.
class CBackgroundBrush {
public:
    CBackgroundBrush() = default;
    ~CBackgroundBrush();
    CBackgroundBrush(const CBackgroundBrush&) = delete;
    CBackgroundBrush& operator=(const CBackgroundBrush&) = delete;
    template <typename Paint>
    void Build(HWND page, Paint paint) {
        RECT client{};
        GetClientRect(page, &client);
        HDC screen = GetDC(page);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ old = SelectObject(dc, bitmap);
        paint(dc);
        SelectObject(dc, old);
        DeleteDC(dc);
        ReleaseDC(page, screen);
        Reset();
        m_brush = CreatePatternBrush(bitmap);
        DeleteObject(bitmap);
    }
    // The brush for a control's WM_CTLCOLOR answer, aligned with the control's place on the page.
    HBRUSH ForControl(HDC dc, HWND control) const;

private:
    void Reset();
    HBRUSH m_brush = nullptr;
};
