// The small window layer the installer's dialogs stand on: a dialog object bound to a dialog
// template, created as a child page or run modally with a message loop that lets every dialog
// between a key's target and the top window filter it first (PreTranslateMessage), and a way to
// run a piece of work on the thread that owns a window.
#pragma once

#include <functional>
#include <initializer_list>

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

// A font that a page owns and gives to some of its controls: "Segoe UI" at a height and weight.
// It is deleted with the page object, or when the page makes another one in its place.
class CPageFont {
public:
    struct Shape {
        int weight = FW_NORMAL;
        BYTE pitchAndFamily = FF_SWISS;
        BYTE outPrecision = OUT_DEFAULT_PRECIS;
        BYTE clipPrecision = CLIP_DEFAULT_PRECIS;
    };
    CPageFont() = default;
    ~CPageFont() { Reset(); }
    CPageFont(const CPageFont&) = delete;
    CPageFont& operator=(const CPageFont&) = delete;

    // Makes the font (in place of one made before) and sets it on the page's controls ids.
    void Create(HWND page, std::initializer_list<int> ids, int height, const Shape& shape);
    void Create(HWND page, std::initializer_list<int> ids, int height) { Create(page, ids, height, Shape{}); }
    HFONT Get() const { return m_font; }

private:
    void Reset();
    HFONT m_font = nullptr;
};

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
    bool Built() const { return m_brush != nullptr; }
    void Reset();

private:
    HBRUSH m_brush = nullptr;
};

// A page or box that draws itself: WM_PAINT goes to Paint(), the background is never erased
// (Paint covers the whole client area), and a page constructed with a background brush rebuilds
// it at every size change, so that its transparent controls show the page beneath them. Every
// other message goes to OnPageMessage.
class CPaintedPage : public CDialogBase {
protected:
    enum class Background { none, brush };
    explicit CPaintedPage(Background background = Background::none)
        : m_usesBackground(background == Background::brush) {}

    virtual void Paint() = 0;
    // What the background brush shows; pages constructed with Background::brush draw it here.
    virtual void PaintBackground(HDC) {}
    virtual INT_PTR OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // The page was hidden: what it keeps only for drawing itself may go (it is made again at
    // the next paint).
    virtual void OnHidden() {}
    // The background brush for a control's WM_CTLCOLOR answer, drawn when first asked for after
    // a size change or a hide: a hidden page keeps no copy of its background.
    HBRUSH BackgroundFor(HDC dc, HWND control);

    CBackgroundBrush m_background;

private:
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) final;
    bool m_usesBackground;
};

// A page of the main window: Enter and Escape, which would end a dialog, do nothing.
class CChildPage : public CPaintedPage {
protected:
    using CPaintedPage::CPaintedPage;
    void OnOK() override {}
    void OnCancel() override {}
};
