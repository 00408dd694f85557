// CImageButton: the home page's browse button. A push button drawn from a normal and a pressed
// picture; releasing the left button opens the system's folder picker and writes the chosen
// folder, with the product's own "Savrana" folder below it, into the attached edit.
#pragma once

#include <functional>
#include <string>

#include "subclassed_control.h"

struct FolderPick {
    enum Outcome { kCancelled, kNoFileSystemPath, kChosen } outcome = kCancelled;
    std::wstring path;  // set for kChosen
};

class CImageButton : public CSubclassedControl {
public:
    using FolderPicker = std::function<FolderPick()>;

    CImageButton();
    // The normal picture becomes current; edit may be null.
    void SetImages(UINT normal, UINT pressed, HWND edit);
    int GetUseCount() const { return m_useCount; }
    UINT GetCurrentImage() const { return m_current; }
    // The system's folder picker unless replaced (tests drive the button without a dialog).
    void SetFolderPicker(FolderPicker picker) { m_picker = std::move(picker); }
    static FolderPick ShowSystemFolderPicker();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PreSubclassWindow() override;

private:
    void Paint();
    void Repaint();
    void ApplyPick(const FolderPick& pick);

    UINT m_current = 0;
    UINT m_normal = 0;
    UINT m_pressed = 0;
    HWND m_edit = nullptr;
    int m_useCount = 0;
    FolderPicker m_picker;
};
