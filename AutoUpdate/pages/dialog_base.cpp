/*
 * Ties each dialog object to its window through a window property, set in WM_INITDIALOG and
 * removed in WM_NCDESTROY, so that one static DialogProc can turn messages into virtual calls. A
 * modal run uses the same path but pumps its own loop until EndDialog sets a flag or the window is
 * gone. CPaintedPage builds on this: it answers painting and erasing itself and passes the rest on
 * to the page. Its background brush is dropped on a size change or a hide and built again when a
 * control next asks for its colours.
 */
#include "dialog_base.h"

namespace {
constexpr const wchar_t* kObjectProperty = L"AU_DIALOG";
}

CDialogBase* DialogOf(HWND window) {
    return window != nullptr ? static_cast<CDialogBase*>(GetPropW(window, kObjectProperty)) : nullptr;
}

CDialogBase::~CDialogBase() {
    // The derived part is already gone here, so messages sent during this call reach only base
    // versions. A class whose own handlers must still run calls DestroyWindow in its own
    // destructor, which leaves nothing to do here.
    DestroyWindow();
}

BOOL CDialogBase::Create(UINT templateId, HWND parent) {
    m_modal = false;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), parent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

INT_PTR CDialogBase::DoModal(UINT templateId, HWND owner) {
    // Set before the window exists, because OnInitDialog runs inside CreateDialogParamW and may
    // already call EndDialog; the loop then never starts. IDCANCEL stays the result when the
    // window is destroyed without EndDialog.
    m_modal = true;
    m_endRequested = false;
    m_result = IDCANCEL;
    // A disabled owner cannot be activated while the box is up; the box gives it back.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        m_modal = false;
        return -1;
    }
    if (ownerWasEnabled) {
        EnableWindow(owner, FALSE);
    }
    ShowWindow(window, SW_SHOW);
    RunModalLoop();
    // The owner is enabled before the box is destroyed; with the owner still disabled, Windows
    // would activate some other window instead.
    if (ownerWasEnabled) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    DestroyWindow();
    m_modal = false;
    return m_result;
}

void CDialogBase::RunModalLoop() {
    MSG message;
    while (!m_endRequested && m_hWnd != nullptr) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to an outer loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) {
            break;
        }
        bool swallowed = false;
        // For a key typed in an edit on a child page, the edit has no dialog object, the page is
        // asked next, then the window around it. The first window without WS_CHILD ends the walk,
        // so it does not run on to the desktop.
        for (HWND w = message.hwnd; w != nullptr && !swallowed; w = GetAncestor(w, GA_PARENT)) {
            if (CDialogBase* dialog = DialogOf(w)) {
                swallowed = dialog->PreTranslateMessage(message);
            }
            if ((GetWindowLongW(w, GWL_STYLE) & WS_CHILD) == 0) {
                break;
            }
        }
        if (swallowed) {
            continue;
        }
        HWND top = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        // IsDialogMessageW dispatches what it accepts, so such a message must not be dispatched a
        // second time below.
        if (top != nullptr && DialogOf(top) != nullptr && IsDialogMessageW(top, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void CDialogBase::EndDialog(INT_PTR result) {
    m_result = result;
    if (m_modal) {
        m_endRequested = true;
        // Wakes the loop, which may be waiting for a message.
        if (m_hWnd != nullptr) {
            PostMessageW(m_hWnd, WM_NULL, 0, 0);
        }
    } else {
        // A modeless dialog is only hidden: its window and object live on and can be shown again.
        ShowWindow(m_hWnd, SW_HIDE);
    }
}

void CDialogBase::DestroyWindow() {
    if (m_hWnd != nullptr) {
        HWND window = m_hWnd;
        ::DestroyWindow(window);
        m_hWnd = nullptr;
    }
}

bool CDialogBase::PreTranslateMessage(MSG&) {
    return false;
}

INT_PTR CDialogBase::OnMessage(UINT, WPARAM, LPARAM, bool&) {
    return 0;
}

bool CDialogBase::RunOnWindowThread(HWND window, const std::function<void()>& work) {
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        work();
        return true;
    }
    DWORD_PTR answer = 0;
    // The pointer to work stays valid because this call blocks until it is answered. With
    // SMTO_BLOCK the calling thread takes no sent messages meanwhile, so work must not send one
    // back to it. DialogProc answers 1; a window without a dialog object does not, and the result
    // is false.
    const LRESULT sent = SendMessageTimeoutW(window, WM_RUN_ON_THREAD, 0, reinterpret_cast<LPARAM>(&work),
                                             SMTO_BLOCK | SMTO_NOTIMEOUTIFNOTHUNG, INFINITE, &answer);
    return sent != 0 && answer == 1;
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogBase* self = DialogOf(window);
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialogBase*>(lParam);
        self->m_hWnd = window;
        SetPropW(window, kObjectProperty, self);
        return self->OnInitDialog();
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the object; they get
    // default handling.
    if (self == nullptr) {
        return FALSE;
    }
    if (message == WM_RUN_ON_THREAD) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kObjectProperty);
        if (self->m_hWnd == window) {
            self->m_hWnd = nullptr;
        }
        self->OnDestroyed();
        return FALSE;
    }
    bool handled = false;
    const INT_PTR result = self->OnMessage(message, wParam, lParam, handled);
    if (handled) {
        // Results that are not TRUE/FALSE (colour brushes, paint answers) go back directly.
        switch (message) {
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            return result;
        default:
            // A dialog procedure returns only whether it handled the message; the real answer goes
            // through DWLP_MSGRESULT. The 1 for WM_ERASEBKGND travels this way.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
            return TRUE;
        }
    }
    // BN_CLICKED is 0, so the IDOK and IDCANCEL commands that IsDialogMessageW makes from Enter
    // and Escape match as well as real clicks.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            self->OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            self->OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

void MakeBorderless(HWND window) {
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME);
    SetWindowLongPtrW(window, GWL_STYLE, style);
    LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    exStyle &= ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE);
    SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

CBackgroundBrush::~CBackgroundBrush() {
    Reset();
}

void CBackgroundBrush::Reset() {
    if (m_brush != nullptr) {
        DeleteObject(m_brush);
        m_brush = nullptr;
    }
}

HBRUSH CBackgroundBrush::ForControl(HDC dc, HWND control) const {
    if (m_brush == nullptr) {
        return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    }
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    // Shifts the pattern so that a control at (132, 424) on the page starts with the page's pixel
    // (132, 424), not with the bitmap's corner. The brush stays owned by this object.
    SetBrushOrgEx(dc, -r.left, -r.top, nullptr);
    return m_brush;
}

void CPageFont::Create(HWND page, std::initializer_list<int> ids, int height, const Shape& shape) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = shape.weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = shape.outPrecision;
    lf.lfClipPrecision = shape.clipPrecision;
    lf.lfPitchAndFamily = shape.pitchAndFamily;
    lstrcpynW(lf.lfFaceName, L"Segoe UI", LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    for (int id : ids) {
        SendMessageW(::GetDlgItem(page, id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The old font goes only after the controls have the new one. A later call must therefore list
    // every control that still uses the earlier font.
    Reset();
    m_font = font;
}

void CPageFont::Reset() {
    if (m_font != nullptr) {
        DeleteObject(m_font);
        m_font = nullptr;
    }
}

INT_PTR CPaintedPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
    case WM_PAINT:
        // Since the message counts as handled, Paint itself must validate the window with
        // BeginPaint, or WM_PAINT keeps coming.
        handled = true;
        Paint();
        return 0;
    case WM_ERASEBKGND:
        handled = true;
        return 1;
    case WM_SIZE:
        m_background.Reset();  // drawn again at the size the next control asks for
        break;
    case WM_SHOWWINDOW:
        if (wParam == FALSE) {
            m_background.Reset();
            OnHidden();
        }
        break;
    default:
        break;
    }
    return OnPageMessage(message, wParam, lParam, handled);
}

HBRUSH CPaintedPage::BackgroundFor(HDC dc, HWND control) {
    if (m_usesBackground && !m_background.Built()) {
        m_background.Build(m_hWnd, [this](HDC target) { PaintBackground(target); });
    }
    return m_background.ForControl(dc, control);
}

INT_PTR CPaintedPage::OnPageMessage(UINT, WPARAM, LPARAM, bool&) {
    return 0;
}
