/*
 * Shows the end of a successful run: OnInitDialog places and fills the controls once, and
 * PaintBackground draws all that lies behind them. That one drawing routine serves both the window
 * and the brush for the transparent texts, so the two match pixel for pixel. The layout is in
 * units of a page 800 wide, put through Scale, and the text positions come from measured widths. A
 * click on the start button goes straight to the parent window.
 */
#include "finished_page.h"

#include "display.h"
#include "install_status.h"
#include "palette.h"
#include "resource.h"
#include "ui_message.h"
#include "ui_texts.h"

using EUI::Scale;
using EUI::ScaleFontSize;

CFinisedDlg::CFinisedDlg(HWND parent) : CChildPage(Background::brush), m_parent(parent) {}

CFinisedDlg::~CFinisedDlg() {
    // Destroys the window while this class's overrides and members still exist; in the base
    // destructor both would already be gone.
    DestroyWindow();
}

BOOL CFinisedDlg::OnInitDialog() {
    const UiTexts& texts = GetUiTexts();
    m_minimize.SubclassDlgItem(IDC_FINISHED_MINIMIZE, m_hWnd);
    m_minimize.SetImages(PictureId(pictures::kMinimiseNormal), PictureId(pictures::kMinimisePressed),
                         PictureId(pictures::kMinimiseHover), SC_MINIMIZE, m_parent, true);
    // The two title buttons fill the right end of the page: 704 + 48 = 752, where the close button
    // starts, and 752 + 48 = 800.
    SetWindowPos(GetDlgItem(IDC_FINISHED_MINIMIZE), nullptr, Scale(704), Scale(0), Scale(48), Scale(48), SWP_NOZORDER);
    m_close.SubclassDlgItem(IDC_FINISHED_CLOSE, m_hWnd);
    m_close.SetImages(PictureId(pictures::kCloseNormal), PictureId(pictures::kClosePressed),
                      PictureId(pictures::kCloseHover), SC_CLOSE, m_parent, true);
    SetWindowPos(GetDlgItem(IDC_FINISHED_CLOSE), nullptr, Scale(752), Scale(0), Scale(48), Scale(48), SWP_NOZORDER);

    m_start.SetFillColors(kProductBlue, kBlueHover, kBluePressed, kDisabledFill);
    m_start.SetFrameColors(kProductBlue, kBlueHover, kBluePressed, kDisabledFill, 1);
    m_start.SetTextColors(kWhite, kWhite, kWhite, kDisabledCaption);
    m_start.SetFont(ScaleFontSize(18), EUI::GetFaceName());
    m_start.Attach(GetDlgItem(IDC_FINISHED_START));
    SetWindowTextW(GetDlgItem(IDC_FINISHED_START), texts.startButton.c_str());
    SetWindowPos(GetDlgItem(IDC_FINISHED_START), nullptr, Scale(300), Scale(356), Scale(200), Scale(48), SWP_NOZORDER);

    m_headlineFont.Create(m_hWnd, {IDC_FINISHED_HEADLINE}, ScaleFontSize(19));
    m_hintFont.Create(m_hWnd, {IDC_FINISHED_HINT}, ScaleFontSize(18));

    HDC dc = GetDC(m_hWnd);
    // The height measured must equal the one given to m_headlineFont above, or the text is cut or
    // off centre. At scale 1 a width of 300 gives a left edge of (800 - 300) / 2 = 250.
    int w = MeasureTextWidth(dc, texts.finishedHeading, ScaleFontSize(19));
    SetWindowPos(GetDlgItem(IDC_FINISHED_HEADLINE), nullptr, (Scale(800) - w) / 2, Scale(238), w, Scale(20),
                 SWP_NOZORDER);
    SetWindowTextW(GetDlgItem(IDC_FINISHED_HEADLINE), texts.finishedHeading.c_str());
    w = MeasureTextWidth(dc, texts.finishedHint, ScaleFontSize(18));
    ReleaseDC(m_hWnd, dc);
    // Kept because PaintBackground puts the hint mark just left of the text: with a left edge of
    // 300 the mark covers 284 to 300.
    m_hintLeft = (Scale(800) - w) / 2;
    SetWindowPos(GetDlgItem(IDC_FINISHED_HINT), nullptr, m_hintLeft, Scale(424), w, Scale(16), SWP_NOZORDER);
    SetWindowTextW(GetDlgItem(IDC_FINISHED_HINT), texts.finishedHint.c_str());
    // FALSE tells the dialog manager not to set the keyboard focus itself.
    return FALSE;
}

void CFinisedDlg::Paint() {
    const EUI::CBufferedPaint paint(m_hWnd);
    if (paint) {
        PaintBackground(paint.dc());
    }
}

void CFinisedDlg::PaintBackground(HDC dc) {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    {
        // The fill and frame come first because the pictures are laid over them; the page
        // background starts one unit in and leaves the top and left frame lines visible.
        DrawFramedRect(dc, client, kWhite, kPageFrame, PS_SOLID, 1);
        Gdiplus::Graphics graphics(dc);
        m_pictures.Draw(graphics, PictureId(pictures::kPageBackground),
                        RECT{Scale(1), Scale(1), client.right, client.bottom}, false, false, 1.0f);
        m_pictures.Draw(graphics, PictureId(pictures::kDoneMark),
                        RECT{Scale(350), Scale(123), Scale(350) + Scale(100), Scale(123) + Scale(100)}, true, false,
                        1.0f);
        m_pictures.Draw(graphics, PictureId(pictures::kLogoSmall),
                        RECT{Scale(60), Scale(60), client.right, client.bottom}, false, false, 1.0f);
        m_pictures.Draw(graphics, PictureId(pictures::kWordMark),
                        RECT{Scale(100), Scale(64), client.right, client.bottom}, false, false, 1.0f);
        m_pictures.Draw(graphics, PictureId(pictures::kHintMark),
                        RECT{m_hintLeft - Scale(16), Scale(424), m_hintLeft, Scale(424) + Scale(16)}, true, false,
                        1.0f);
    }
}

INT_PTR CFinisedDlg::OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        handled = true;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0x66, 0x66, 0x66));
        return reinterpret_cast<INT_PTR>(BackgroundFor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_COMMAND:
        // Every command counts as handled, so DialogProc never goes on to its OK and Cancel step
        // for this page.
        handled = true;
        if (LOWORD(wParam) == IDC_FINISHED_START && HIWORD(wParam) == BN_CLICKED) {
            // Sent, not posted: the click handler returns only after the parent has dealt with the
            // launch.
            SendMessageW(m_parent, WM_LAUNCH_PRODUCT, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}
