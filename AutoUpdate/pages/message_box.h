// CMesssageBox: the program's own modal message box (template 257): a white framed pop-up of
// 500 x 200 design units with a title strip, one line of text, an OK and an optional cancel
// button and a close button. OK or Enter give 1; cancel, the close button or Escape give 2.
#pragma once

#include <memory>
#include <string>

#include "dialog_base.h"
#include "title_button.h"
#include "title_strip.h"
#include "ui_widgets.h"

class CMesssageBox : public CPaintedPage {
public:
    static constexpr INT_PTR kOk = 1;
    static constexpr INT_PTR kCancel = 2;

    explicit CMesssageBox(HWND owner = nullptr);
    ~CMesssageBox() override;
    // A box with the product's title, the text and the OK caption; a cancel button only when
    // cancel is given.
    static std::unique_ptr<CMesssageBox> Make(HWND owner, const std::wstring& text, const std::wstring& ok,
                                              const std::wstring* cancel = nullptr);

    void SetTitle(const std::wstring& title) { m_title = title; }
    void SetText(const std::wstring& text) { m_text = text; }
    void SetOkText(const std::wstring& text) { m_okText = text; }
    void SetCancelText(const std::wstring& text) { m_cancelText = text; }
    void HideCancel() { m_hideCancel = true; }
    // Boxes built before their owner's window exists get it here.
    void SetOwner(HWND owner) { m_owner = owner; }

    INT_PTR DoModal();
    // Ends a box on screen from its owner's thread (the stall rule closes it with 7).
    void Close(INT_PTR result) { EndDialog(result); }
    bool IsOnScreen() const { return IsModalRunning(); }
    // The box on screen, for tests and diagnostics; null when none.
    static CMesssageBox* Current();

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnOK() override { EndDialog(kOk); }
    void OnCancel() override { EndDialog(kCancel); }

private:
    void Paint() override;

    HWND m_owner;
    std::wstring m_title, m_text, m_okText, m_cancelText;
    bool m_hideCancel = false;
    CPageFont m_font;
    HICON m_icon = nullptr;
    // Constructed with the box, so their captions keep the toolkit's font of that moment.
    EUI::CUIButton m_okButton;
    EUI::CUIButton m_cancelButton;
    CTitleButton m_close;
    CDlgTranspTitle m_strip;
    CMesssageBox* m_outer = nullptr;
};
