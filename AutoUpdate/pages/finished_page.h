// CFinisedDlg: the finished page (template 218): the product is installed, and one button
// starts it by sending WM_LAUNCH_PRODUCT to the controller.
#pragma once

#include "dialog_base.h"
#include "picture_cache.h"
#include "title_button.h"
#include "ui_widgets.h"

class CFinisedDlg : public CDialogBase {
public:
    explicit CFinisedDlg(HWND parent);
    ~CFinisedDlg() override;
    BOOL Create() { return CDialogBase::Create(218, m_parent); }

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void Paint();
    void PaintBackground(HDC dc);

    HWND m_parent;
    HFONT m_headlineFont = nullptr;
    HFONT m_hintFont = nullptr;
    int m_hintLeft = 0;
    EUI::CUIButton m_start;
    CTitleButton m_minimize;
    CTitleButton m_close;
    CPictureCache m_pictures;
    CBackgroundBrush m_background;
};
