/*
 * Shows one modal message box and returns how it was ended. Make fills in the texts; DoModal
 * creates the window, and OnInitDialog places it, sizes the text and buttons by measured widths
 * and hands the captions to the controls, so texts set after that do not show. Buttons, keys and
 * the close command arrive in OnPageMessage and end the run through OnOK or OnCancel. g_current
 * and m_outer together chain the boxes that are open.
 */
#include "message_box.h"

#include "box_buttons.h"
#include "display.h"
#include "draw_helpers.h"
#include "palette.h"
#include "resource.h"
#include "scoped_gdi.h"

using EUI::Scale;
using EUI::ScaleFontSize;

namespace {
CMesssageBox* g_current = nullptr;
}  // namespace

CMesssageBox::CMesssageBox(HWND owner) : m_owner(owner) {}

CMesssageBox::~CMesssageBox() {
    DestroyWindow();
}

std::unique_ptr<CMesssageBox> CMesssageBox::Make(HWND owner, const std::wstring& text, const std::wstring& ok,
                                                 const std::wstring* cancel) {
    auto box = std::make_unique<CMesssageBox>(owner);
    box->SetTitle(L"Savrana");
    box->SetText(text);
    box->SetOkText(ok);
    if (cancel != nullptr) {
        box->SetCancelText(*cancel);
    } else {
        // The button still exists in the window: OnInitDialog measures and places it with an empty
        // caption and then hides it.
        box->HideCancel();
    }
    return box;
}

CMesssageBox* CMesssageBox::Current() {
    return g_current;
}

// Boxes can nest: each remembers the one it covers in m_outer and puts it back on return, so with
// A open and B run above it Current() goes from A to B and back to A. An object has one m_outer,
// so a box on screen must not be run again.
INT_PTR CMesssageBox::DoModal() {
    m_outer = g_current;
    g_current = this;
    const INT_PTR result = CDialogBase::DoModal(IDD_MESSAGE_BOX, m_owner);
    g_current = m_outer;
    return result;
}

BOOL CMesssageBox::OnInitDialog() {
    // The title strip comes first, before the controls are set up.
    if (m_strip.Create(m_hWnd)) {
        HWND strip = m_strip.GetSafeHwnd();
        // The strip ends at Scale(450) and the close button begins at Scale(452), so the two do
        // not overlap.
        SetWindowPos(strip, HWND_TOP, Scale(3), Scale(3), Scale(450) - Scale(3), Scale(48) - Scale(3), SWP_SHOWWINDOW);
        m_strip.SetIconId(PictureId(pictures::kWindowIcon));
    }
    MakeBorderless(m_hWnd);
    m_icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    SetWindowTextW(m_hWnd, L"Savrana Install");

    // Over the owner's client area; only the size is fixed.
    POINT origin{0, 0};
    if (m_owner != nullptr) {
        RECT owner{};
        GetWindowRect(m_owner, &owner);
        // Centred on the owner: at a scale of 1, an owner whose left edge is 100 and whose width
        // is 802 gives 100 + (802 - 500) / 2 = 251.
        origin = POINT{owner.left + (owner.right - owner.left - Scale(500)) / 2,
                       owner.top + (owner.bottom - owner.top - Scale(200)) / 2};
    } else {
        origin =
            POINT{(GetSystemMetrics(SM_CXSCREEN) - Scale(500)) / 2, (GetSystemMetrics(SM_CYSCREEN) - Scale(200)) / 2};
    }
    SetWindowPos(m_hWnd, HWND_TOP, origin.x, origin.y, Scale(500), Scale(200), SWP_NOACTIVATE);

    m_font.Create(m_hWnd, {IDC_BOX_TITLE, IDC_BOX_TEXT, IDC_BOX_OK, IDC_BOX_CANCEL}, ScaleFontSize(18),
                  {FW_NORMAL, DEFAULT_PITCH, OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS});

    m_okButton.SetFillColors(kProductBlue, kBlueHover, kBluePressed, kDisabledFill);
    m_okButton.SetFrameColors(kProductBlue, kBlueHover, kBluePressed, kDisabledFill, 1);
    m_okButton.SetTextColors(kWhite, kWhite, kWhite, kDisabledCaption);
    m_okButton.Attach(GetDlgItem(IDC_BOX_OK));
    m_cancelButton.SetFillColors(kWhite, RGB(0xF8, 0xFA, 0xFF), RGB(0xF2, 0xF6, 0xFF), kDisabledFill);
    m_cancelButton.SetFrameColors(RGB(0xDA, 0xE1, 0xEB), RGB(0xCC, 0xD7, 0xEE), RGB(0xBA, 0xCB, 0xEE), kDisabledFill,
                                  1);
    m_cancelButton.SetTextColors(RGB(0x20, 0x22, 0x26), RGB(0x20, 0x22, 0x26), RGB(0x20, 0x22, 0x26), kDisabledCaption);
    m_cancelButton.Attach(GetDlgItem(IDC_BOX_CANCEL));

    SetWindowPos(GetDlgItem(IDC_BOX_TITLE), nullptr, Scale(38), Scale(11), Scale(125), Scale(20), SWP_NOZORDER);
    HDC dc = GetDC(m_hWnd);
    // The widths have to be known before the controls are placed; the button captions are measured
    // at size 16, the text at 18.
    const int textWidth = MeasureTextWidthEx(dc, m_text, true, false, L"Segoe UI", ScaleFontSize(18));
    const int okWidth = MeasureTextWidthEx(dc, m_okText, true, false, L"Segoe UI", ScaleFontSize(16));
    const int cancelWidth = MeasureTextWidthEx(dc, m_cancelText, true, false, L"Segoe UI", ScaleFontSize(16));
    ReleaseDC(m_hWnd, dc);
    SetWindowPos(GetDlgItem(IDC_BOX_TEXT), nullptr, Scale(40), Scale(72), textWidth, Scale(50), SWP_NOZORDER);
    const BoxButtons buttons = MessageBoxButtons(okWidth, cancelWidth, &EUI::Scale);
    SetWindowPos(GetDlgItem(IDC_BOX_OK), nullptr, buttons.okX, buttons.okY, buttons.okWidth, buttons.okHeight,
                 SWP_NOZORDER);
    SetWindowPos(GetDlgItem(IDC_BOX_CANCEL), nullptr, buttons.cancelX, buttons.cancelY, buttons.cancelWidth,
                 buttons.cancelHeight, SWP_NOZORDER);

    m_close.SubclassDlgItem(IDC_BOX_CLOSE, m_hWnd);
    // The button is given SC_CLOSE and this window; OnPageMessage answers that command as a
    // cancel.
    m_close.SetImages(PictureId(pictures::kCloseNormal), PictureId(pictures::kClosePressed),
                      PictureId(pictures::kCloseHover), SC_CLOSE, m_hWnd, true);
    SetWindowPos(GetDlgItem(IDC_BOX_CLOSE), HWND_TOP, Scale(452), Scale(0), Scale(48), Scale(48), 0);

    SetWindowTextW(GetDlgItem(IDC_BOX_TITLE), m_title.c_str());
    SetWindowTextW(GetDlgItem(IDC_BOX_TEXT), m_text.c_str());
    SetWindowTextW(GetDlgItem(IDC_BOX_OK), m_okText.c_str());
    SetWindowTextW(GetDlgItem(IDC_BOX_CANCEL), m_cancelText.c_str());
    ShowWindow(GetDlgItem(IDC_BOX_CANCEL), m_hideCancel ? SW_HIDE : SW_SHOW);
    SetFocus(GetDlgItem(IDC_BOX_OK));
    // FALSE tells the dialog manager that the focus has been set here; TRUE would make it choose
    // the control itself.
    return FALSE;
}

void CMesssageBox::Paint() {
    const util::scoped_paint paint(m_hWnd);
    HDC dc = paint.dc();
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The rectangle covers the whole client area, so it has to be drawn before the icon.
    DrawFramedRect(dc, client, kWhite, kPageFrame, PS_SOLID, 1);
    DrawResourceImage(dc, PictureId(pictures::kWindowIcon), RECT{Scale(10), Scale(10), Scale(30), Scale(30)}, false,
                      false, 1.0f);
}

INT_PTR CMesssageBox::OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
    case WM_CTLCOLORSTATIC: {
        handled = true;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // A stock brush belongs to the system and need not be deleted, so the box keeps no brush
        // of its own.
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_COMMAND:
        // The dialog manager can send IDOK for Enter and IDCANCEL for Escape, so these are
        // accepted beside the buttons' own ids.
        if (LOWORD(wParam) == IDC_BOX_OK || LOWORD(wParam) == IDOK) {
            handled = true;
            OnOK();
        } else if (LOWORD(wParam) == IDC_BOX_CANCEL || LOWORD(wParam) == IDCANCEL) {
            handled = true;
            OnCancel();
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are the system's own and are masked off before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            handled = true;
            OnCancel();
        }
        return 0;
    default:
        break;
    }
    (void)lParam;
    return 0;
}
