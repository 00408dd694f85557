// CXHTMLStatic: the rich-text static of the licence line and the slow-download hint. It takes
// over a static of the page's template and renders its window text as markup: plain text,
// coloured font elements and anchors, word-wrapped in the control's font. Over a link the
// cursor is a hand; a click opens the link's address with the shell, web addresses only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rich_text_markup.h"
#include "subclassed_control.h"

class CXHTMLStatic : public CSubclassedControl {
public:
    // What opens an address; the shell's "open" verb unless replaced. It only ever sees
    // addresses that passed the http/https check.
    using ShellOpen = std::function<void(const std::wstring& address)>;
    static void SetShellOpen(ShellOpen open);
    static void OpenWithShell(const std::wstring& address);

    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    // Opens link number index of the text when its address is a web address; false otherwise.
    bool OpenLink(int index) const;
    // Link under a client point, or -1.
    int LinkAt(POINT p);
    // Where link number index was laid out (its first piece); empty when it is not shown.
    RECT LinkRect(int index);
    const RichText& Text() const { return m_text; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PreSubclassWindow() override;

private:
    struct Box {
        RECT rect;
        int link;
        std::size_t piece;
    };

    void Parse();
    void Layout(HDC dc);
    void Paint();

    RichText m_text;
    std::vector<RichTextPiece> m_pieces;
    std::vector<Box> m_boxes;
    int m_lineHeight = 0;
    bool m_laidOut = false;
    COLORREF m_background = RGB(255, 255, 255);
    COLORREF m_textColour = RGB(0, 0, 0);
    int m_pressedLink = -1;
};
