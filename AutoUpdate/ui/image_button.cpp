/*
 * Shows a picture that changes while the mouse button is down, and on release runs the picker and
 * passes its result to ApplyPick, which fills the edit. The picker is a replaceable function, so
 * the message code sees only a FolderPick. The default one is a modal dialog that dispatches
 * messages, so the button may be gone when it returns.
 */
#include "image_button.h"

#include "draw_helpers.h"
#include "folder_suffix.h"
#include "ui_message.h"

CImageButton::CImageButton() : m_picker(&CImageButton::ShowSystemFolderPicker) {}

void CImageButton::SetImages(UINT normal, UINT pressed, HWND edit) {
    m_normal = normal;
    m_pressed = pressed;
    m_edit = edit;
    m_current = normal;
    if (m_hWnd != nullptr) {
        Repaint();
    }
}

void CImageButton::PreSubclassWindow() {
    EUI::MakeOwnerDrawn(m_hWnd);
}

FolderPick CImageButton::ShowSystemFolderPicker() {
    FolderPick pick;
    BROWSEINFOW info{};
    // The returned item list belongs to this function and is freed below whether or not it has a
    // path.
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen == nullptr) {
        return pick;
    }
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path)) {
        pick.outcome = FolderPick::kChosen;
        pick.path = path;
    } else {
        pick.outcome = FolderPick::kNoFileSystemPath;
    }
    CoTaskMemFree(chosen);
    return pick;
}

void CImageButton::ApplyPick(const FolderPick& pick) {
    // Path lengths exclude the terminator, so the longest one accepted is MAX_PATH - 1.
    if (pick.outcome != FolderPick::kChosen || m_edit == nullptr || pick.path.size() >= MAX_PATH) {
        return;
    }
    std::wstring path = pick.path;
    AppendProductFolder(path);  // a path too long for the suffix is written as it is
    SetWindowTextW(m_edit, path.c_str());
}

void CImageButton::Repaint() {
    InvalidateRect(m_hWnd, nullptr, FALSE);
    // Paints at once instead of waiting for the message queue to run empty.
    UpdateWindow(m_hWnd);
}

void CImageButton::Paint() {
    const EUI::CBufferedPaint paint(m_hWnd);
    if (paint) {
        FillSolidRect(paint.dc(), paint.client(), RGB(255, 255, 255));
        DrawResourceImage(paint.dc(), m_current, paint.client(), true, false, 1.0f);
    }
}

LRESULT CImageButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the erasing as done; Paint fills the whole client area itself, which avoids
        // flicker.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_current = m_pressed;
        Repaint();
        return 0;
    case WM_LBUTTONUP: {
        // Counts releases, so a cancelled dialog counts too.
        ++m_useCount;
        const std::shared_ptr<bool> alive = AliveFlag();
        const FolderPick pick = m_picker ? m_picker() : FolderPick{};
        // The flag is tested first because m_hWnd may be read only while the object exists.
        if (!*alive || !IsWindow(m_hWnd)) {
            return 0;
        }
        ApplyPick(pick);
        m_current = m_normal;
        Repaint();
        return 0;
    }
    default:
        return Default(message, wParam, lParam);
    }
}
