// The toolkit's message hook and drawing primitives (Windows only).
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

namespace EUI {

// Sent to a window right after its hook is installed: each class's initialisation point.
constexpr UINT kAttachMessage = 5121;
// The window property through which the toolkit's window procedure finds the hook.
constexpr const wchar_t* kHookProperty = L"EUI_MESSAGE";
// Handler result that sends the message to the default window procedure only.
constexpr LRESULT kDefaultOnly = -2;

class CUIImage;

struct UIFont {
    int height = 0;
    BYTE bold = 0;
    BYTE italic = 0;
    BYTE underline = 0;
    BYTE strikeOut = 0;
    wchar_t face[64] = {};  // empty: the current UI face
};

// Text style word of DrawTextIn, one byte per option.
constexpr DWORD MakeTextStyle(bool right, bool centre, bool vcentre, bool singleLine) {
    return (right ? 0x1u : 0u) | (centre ? 0x100u : 0u) | (vcentre ? 0x10000u : 0u) | (singleLine ? 0x1000000u : 0u);
}

// GDI+ for the process: started by the application before its first window, stopped at exit.
// The page helpers only use the high-resolution pictures when it started.
class CGdiplusSession {
public:
    CGdiplusSession();
    ~CGdiplusSession();
    CGdiplusSession(const CGdiplusSession&) = delete;
    CGdiplusSession& operator=(const CGdiplusSession&) = delete;
    static bool Started();

private:
    ULONG_PTR token_ = 0;
};

// An off-screen bitmap compatible with a device context, selected into its own memory DC.
class COffscreen {
public:
    COffscreen(HDC reference, int width, int height);
    ~COffscreen();
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;
    explicit operator bool() const { return dc_ != nullptr && bitmap_ != nullptr; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    BOOL CopyTo(HDC target, int x = 0, int y = 0) const;

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Turns a push button into an owner-drawn one, whose face only its owner paints.
void MakeOwnerDrawn(HWND button);

// A colour as an opaque GDI+ colour.
Gdiplus::Color Opaque(COLORREF c);
// The rounded rectangle of the toolkit's rounded shapes: straight edges joined by quarter arcs
// of radius r (a plain rectangle when r is 0 or less).
void RoundedPath(Gdiplus::GraphicsPath& path, int left, int top, int right, int bottom, int r);

class CUIPaint {
public:
    HFONT CreateUIFont(const UIFont& font) const;
    BOOL FillSolidRect(HDC dc, const RECT& rect, COLORREF colour) const;
    BOOL DrawRectOutline(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int penWidth) const;
    BOOL DrawTextIn(HDC dc, const RECT& rect, const wchar_t* text, COLORREF colour, DWORD style, HFONT font,
                    BOOL opaque, BOOL noPrefix, BOOL ellipsis) const;
    BOOL DrawRoundRectOutline(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int penWidth,
                              int radius) const;
    BOOL FillRoundRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int radius,
                       BOOL gradient = FALSE, COLORREF second = 0, int gradientMode = 0) const;
    BOOL DrawImage(HDC dc, const CUIImage* image, int x, int y) const;
    BOOL DrawImageFrame(HDC dc, const CUIImage* image, int x, int y, int frameWidth, int index,
                        COLORREF background) const;
};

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
