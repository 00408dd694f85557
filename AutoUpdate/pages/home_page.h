// CHomedlg: the home page (template 219), a child page over the main window's client area.
// It hands a checked install folder to the controller: on the install press it copies the
// folder text into the controller's buffer, creates the folder when missing, checks that it
// can be written and has 300 MiB free, and posts WM_INSTALL_REQUEST to the parent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dialog_base.h"
#include "image_button.h"
#include "picture_cache.h"
#include "title_button.h"
#include "ui_widgets.h"
#include "xhtml_static.h"

class CHomedlg : public CChildPage {
public:
    // Free bytes available to the user on the volume of a path; nullopt when the query fails.
    using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::wstring& path)>;

    explicit CHomedlg(HWND parent);
    ~CHomedlg() override;

    BOOL Create() { return CDialogBase::Create(219, m_parent); }
    void SetFolderBuffer(wchar_t* buffer, int capacity) {
        m_folderBuffer = buffer;
        m_folderCapacity = capacity;
    }
    void SyncBrowseCount() { m_browseUseCount = m_browse.GetUseCount(); }
    int BrowseUseCount() const { return m_browseUseCount; }
    int InstallPressCount() const { return m_installPressCount; }
    bool Agreed() const { return m_agreed; }
    CImageButton& BrowseButton() { return m_browse; }
    // The system's free-space query unless replaced (a test build simulates a full volume).
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }
    static std::optional<uint64_t> SystemFreeSpace(const std::wstring& path);
    // The query every page constructed later starts with (a test build's simulated volume).
    static void SetDefaultFreeSpaceQuery(FreeSpaceQuery query);

    bool PreTranslateMessage(MSG& message) override;

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void Layout();
    void Paint() override;
    void PaintBackground(HDC dc) override;
    void OnHidden() override { m_pictures.Release(); }
    void OnAgreementClicked();
    void OnInstallPressed();

    HWND m_parent;
    wchar_t* m_folderBuffer = nullptr;
    int m_folderCapacity = 0;
    bool m_agreed = true;
    int m_installPressCount = 0;
    int m_browseUseCount = 0;
    CPageFont m_titleFont;
    CPageFont m_bodyFont;
    CPageFont m_warningFont;
    CPageFont m_labelFont;
    EUI::CUIButton m_install;
    CTitleButton m_close;
    CTitleButton m_minimize;
    CImageButton m_browse;
    CXHTMLStatic m_licence;
    CPictureCache m_pictures;
    FreeSpaceQuery m_freeSpace;
};
