// The skinned borderless window frame (Windows only): a caption band that drags the window,
// borders in the frame colour and caption buttons laid out from the right. The installer's
// main window carries it without attaching it; attached, it works on any top-level window.
#pragma once

#include <memory>
#include <vector>

#include "eui_windows.h"
#include "ui_message.h"
#include "ui_widgets.h"

namespace EUI {

// Caption button identifiers with a built-in action on release.
constexpr UINT kCaptionMaximize = 1179649;
constexpr UINT kCaptionMinimize = 1179650;
constexpr UINT kCaptionClose = 1179651;
// Reported to the skinned window when a caption button is hovered or left.
constexpr UINT kCaptionHoverMessage = 13025;

class CUIWndSkin : public CUIMessage {
public:
    CUIWndSkin();
    ~CUIWndSkin() override;

    void SetFrame(bool on, int captionHeight, int borderWidth, int bottomExtra = 0);
    void SetFrameColors(COLORREF first, COLORREF second);
    void SetTitle(const wchar_t* title);
    // A three-state strip (normal, hover, pressed) of the program's PNG resources.
    bool AddCaptionButton(UINT id, UINT pngId);
    void HideCaptionButton(UINT id, bool hidden);
    RECT CaptionButtonRect(UINT id) const;

    void Close();
    void ToggleMaximize();
    void Minimize();

    LRESULT OnNcPaint(WPARAM, LPARAM) override;
    LRESULT OnNcHitTest(WPARAM, LPARAM) override;
    LRESULT OnNcCalcSize(WPARAM, LPARAM) override;
    LRESULT OnNcActivate(WPARAM, LPARAM) override;
    LRESULT OnNcMouseMove(WPARAM, LPARAM) override;
    LRESULT OnNcMouseLeave(WPARAM, LPARAM) override;
    LRESULT OnNcMouseHover(WPARAM, LPARAM) override;
    LRESULT OnNcLButtonDown(WPARAM, LPARAM) override;
    LRESULT OnNcLButtonUp(WPARAM, LPARAM) override;
    LRESULT OnNcRButtonDown(WPARAM, LPARAM) override;
    LRESULT OnNcLButtonDblClk(WPARAM, LPARAM) override;
    LRESULT OnSize(WPARAM, LPARAM) override;
    LRESULT OnActivate(WPARAM, LPARAM) override;
    LRESULT OnSysCommand(WPARAM, LPARAM) override;
    LRESULT OnSetCursor(WPARAM, LPARAM) override;
    LRESULT OnSetText(WPARAM, LPARAM) override;
    LRESULT OnInitMenu(WPARAM, LPARAM) override;
    LRESULT OnAttached(WPARAM, LPARAM) override;

    virtual LRESULT OnSkinReserved(WPARAM, LPARAM) { return 0; }
    virtual void OnCaptionButton(UINT /*id*/) {}

private:
    struct CaptionButton {
        UINT id = 0;
        std::unique_ptr<CUIImage> strip;
        int state = 1;  // 1 normal, 2 hover, 3 pressed
        bool hidden = false;
    };

    void PaintFrame();
    int ButtonAt(POINT screen) const;
    void SetButtonState(int index, int state);

    int m_captionHeight = 0;
    int m_borderWidth = 0;
    int m_bottomExtra = 0;
    COLORREF m_frameColors[2] = {RGB(19, 79, 168), RGB(45, 85, 255)};
    bool m_frameOn = false;
    bool m_scrollSkinOn = false;
    wchar_t m_title[256] = {};
    bool m_titleSet = false;
    std::vector<CaptionButton> m_buttons;
    int m_pressed = -1;
    bool m_trackingLeave = false;
};

}  // namespace EUI
