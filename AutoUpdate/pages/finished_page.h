// CFinisedDlg: the finished page (template 218): the product is installed, and one button
// starts it by sending WM_LAUNCH_PRODUCT to the controller.
#pragma once

#include "dialog_base.h"
#include "picture_cache.h"
#include "title_button.h"
#include "ui_widgets.h"

class CFinisedDlg : public CChildPage {
public:
    explicit CFinisedDlg(HWND parent);
    ~CFinisedDlg() override;
    BOOL Create() { return CDialogBase::Create(218, m_parent); }

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void Paint() override;
    void PaintBackground(HDC dc) override;
    void OnHidden() override { m_pictures.Release(); }

    HWND m_parent;
    CPageFont m_headlineFont;
    CPageFont m_hintFont;
    int m_hintLeft = 0;
    EUI::CUIButton m_start;
    CTitleButton m_minimize;
    CTitleButton m_close;
    CPictureCache m_pictures;
};
