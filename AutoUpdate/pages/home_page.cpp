/*
 * Lets the user accept the terms, choose a folder and start the installation. Layout fills the
 * page once; after that the page works from clicks. The agreement box switches the install button
 * and m_agreed together. An install press reads the folder field, hands the path to the
 * controller's buffer, creates the folder if needed and tests it, and only then posts
 * WM_INSTALL_REQUEST to the parent. A refused folder is undone and reported, and the page stays
 * open for another try.
 */
#include "home_page.h"

#include <vector>

#include "chosen_folder.h"
#include "display.h"
#include "folder_check.h"
#include "install_status.h"
#include "key_filters.h"
#include "message_box.h"
#include "palette.h"
#include "resource.h"
#include "scoped_gdi.h"
#include "system_probes.h"
#include "ui_texts.h"

using EUI::Scale;
using EUI::ScaleFontSize;

namespace {

// Must name the same face as CPageFont::Create, because Layout measures with this one and the
// controls draw with that one.
constexpr const wchar_t* kFace = L"Segoe UI";
constexpr const wchar_t* kDefaultFolder = L"C:\\Program Files (x86)\\Savrana";

void Place(HWND control, int x, int y, int width, int height) {
    // Leaving the z-order alone also keeps the Tab order, which follows it among the controls of a
    // dialog.
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The first test is needed: INVALID_FILE_ATTRIBUTES has all bits set, so a missing path would
    // otherwise look like a folder. A plain file of that name gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The product's sub-folder of the chosen folder, as the controller names it (main_dialog.h).
constexpr const wchar_t* kProductSubFolder = L"Savrana";

// The folders of path that do not exist yet, the deepest first: what creating it would add.
std::vector<std::wstring> MissingFolders(const std::wstring& path) {
    std::vector<std::wstring> missing;
    std::wstring at = path;
    // With only C:\A present, C:\A\B\C gives C:\A\B\C and then C:\A\B. The walk ends at the first
    // path that exists.
    while (!at.empty() && GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES) {
        missing.push_back(at);
        const size_t cut = at.find_last_of(L"\\/");
        // No parent is left to try. Without this stop, resize would be called with npos and throw.
        if (cut == std::wstring::npos || cut == 0) {
            break;
        }
        at.resize(cut);
    }
    return missing;
}

// Removes the folders the check created, the deepest first; one that holds anything stays.
void RemoveCreatedFolders(const std::vector<std::wstring>& created) {
    for (const std::wstring& folder : created) {
        // RemoveDirectoryW takes only empty folders. Once one stays, its parents are not empty
        // either, so going on would be pointless.
        if (!RemoveDirectoryW(folder.c_str())) {
            return;
        }
    }
}

}  // namespace

static CHomedlg::FreeSpaceQuery& DefaultFreeSpaceQuery() {
    // Built at first use, so it is ready however early it is asked for. The page constructor reads
    // it, so a replacement belongs before the page is made.
    static CHomedlg::FreeSpaceQuery query = &CHomedlg::SystemFreeSpace;
    return query;
}

void CHomedlg::SetDefaultFreeSpaceQuery(FreeSpaceQuery query) {
    DefaultFreeSpaceQuery() = std::move(query);
}

// Transparent texts show the page beneath them through the background brush.
CHomedlg::CHomedlg(HWND parent)
    : CChildPage(Background::brush), m_parent(parent), m_freeSpace(DefaultFreeSpaceQuery()) {}

CHomedlg::~CHomedlg() {
    // Must happen here, while the overrides and members that window messages use are still alive.
    DestroyWindow();
}

std::optional<uint64_t> CHomedlg::SystemFreeSpace(const std::wstring& path) {
    ULARGE_INTEGER available{};
    // The first result is what the current user may use, which a disk quota can make smaller than
    // the whole free space. A failed query gives no value, which differs from zero bytes free.
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

BOOL CHomedlg::OnInitDialog() {
    Layout();
    return FALSE;
}

// Places everything in units of an 800-wide page. Text widths are measured with the heights of the
// fonts created here, so a font size and its measurement have to change together.
void CHomedlg::Layout() {
    const UiTexts& texts = GetUiTexts();

    m_minimize.SubclassDlgItem(IDC_HOME_MINIMIZE, m_hWnd);
    m_minimize.SetImages(PictureId(pictures::kMinimiseNormal), PictureId(pictures::kMinimisePressed),
                         PictureId(pictures::kMinimiseHover), SC_MINIMIZE, m_parent, true);
    m_close.SubclassDlgItem(IDC_HOME_CLOSE, m_hWnd);
    m_close.SetImages(PictureId(pictures::kCloseNormal), PictureId(pictures::kClosePressed),
                      PictureId(pictures::kCloseHover), SC_CLOSE, m_parent, true);
    Place(GetDlgItem(IDC_HOME_CLOSE), Scale(752), Scale(0), Scale(48), Scale(48));
    Place(GetDlgItem(IDC_HOME_MINIMIZE), Scale(704), Scale(0), Scale(48), Scale(48));

    const COLORREF grey = RGB(0xCC, 0xCC, 0xCC);  // disabled
    m_install.SetFillColors(kProductBlue, kBlueHover, kBluePressed, grey);
    m_install.SetFrameColors(kProductBlue, kBlueHover, kBluePressed, grey, 1);
    m_install.SetTextColors(kWhite, kWhite, kWhite, kDisabledCaption);
    m_install.SetFont(ScaleFontSize(18), EUI::GetFaceName());
    m_install.Attach(GetDlgItem(IDC_HOME_INSTALL));
    SetWindowTextW(GetDlgItem(IDC_HOME_INSTALL), texts.installButton.c_str());

    m_titleFont.Create(m_hWnd, {IDC_HOME_TITLE}, ScaleFontSize(32), {900});
    m_bodyFont.Create(m_hWnd, {IDC_HOME_LICENCE, IDC_HOME_SUBTITLE, IDC_HOME_FOLDER}, ScaleFontSize(18), {400});
    m_warningFont.Create(m_hWnd, {IDC_HOME_WARNING}, ScaleFontSize(18), {400});
    m_labelFont.Create(m_hWnd, {IDC_HOME_FOLDER_LABEL}, ScaleFontSize(17), {900});

    HDC dc = GetDC(m_hWnd);
    int w = MeasureTextWidthEx(dc, L"Savrana", true, false, kFace, ScaleFontSize(32));
    Place(GetDlgItem(IDC_HOME_TITLE), (Scale(800) - w) / 2, Scale(170), w, Scale(32));
    SetWindowTextW(GetDlgItem(IDC_HOME_TITLE), L"Savrana");

    w = MeasureTextWidthEx(dc, texts.subtitle, true, false, kFace, ScaleFontSize(18));
    // The left edge is centred on the measured width alone; the extra 80 units only extend the
    // control to the right.
    Place(GetDlgItem(IDC_HOME_SUBTITLE), (Scale(800) - w) / 2, Scale(206), w + Scale(80), Scale(19));
    SetWindowTextW(GetDlgItem(IDC_HOME_SUBTITLE), texts.subtitle.c_str());

    w = MeasureTextWidthEx(dc, texts.installDirLabel, true, false, kFace, ScaleFontSize(17));
    Place(GetDlgItem(IDC_HOME_FOLDER_LABEL), Scale(132), Scale(424), w, Scale(20));
    SetWindowTextW(GetDlgItem(IDC_HOME_FOLDER_LABEL), texts.installDirLabel.c_str());
    // The field follows the label, whose width depends on the text. A label of 100 units puts it
    // at 132 + 100 + 10 = 242, ending at 604; from 140 units on it would reach the browse button
    // at 644.
    const int editLeft = Scale(132) + w + Scale(10);

    w = MeasureTextWidth(dc, texts.partitionWarning, ScaleFontSize(18));
    Place(GetDlgItem(IDC_HOME_WARNING), Scale(301), Scale(457), w, Scale(19));
    SetWindowTextW(GetDlgItem(IDC_HOME_WARNING), texts.partitionWarning.c_str());

    // The plain wording is measured, while the control gets the markup form below; both must read
    // the same for the line to be centred.
    w = MeasureTextWidth(dc, texts.agreementPlain, ScaleFontSize(18));
    const int licenceX = (Scale(800) - w) / 2;
    ReleaseDC(m_hWnd, dc);
    m_licence.SubclassDlgItem(IDC_HOME_LICENCE, m_hWnd);
    Place(GetDlgItem(IDC_HOME_LICENCE), licenceX, Scale(362), w + Scale(20), Scale(20));
    m_licence.SetBkColor(kWhite);
    SetWindowTextW(GetDlgItem(IDC_HOME_LICENCE), texts.agreementMarkup.c_str());

    m_browse.SubclassDlgItem(IDC_HOME_BROWSE, m_hWnd);
    Place(GetDlgItem(IDC_HOME_BROWSE), Scale(644), Scale(422), Scale(24), Scale(24));
    m_browse.SetImages(PictureId(pictures::kBrowseNormal), PictureId(pictures::kBrowsePressed),
                       GetDlgItem(IDC_HOME_FOLDER));

    Place(GetDlgItem(IDC_HOME_INSTALL), (Scale(800) - Scale(240)) / 2, Scale(300), Scale(240), Scale(48));
    Place(GetDlgItem(IDC_HOME_FOLDER), editLeft, Scale(424), Scale(362), Scale(25));
    SetWindowTextW(GetDlgItem(IDC_HOME_FOLDER), kDefaultFolder);

    // The box sits 16 units left of the text and is 14 wide, which leaves a gap of 2.
    Place(GetDlgItem(IDC_HOME_AGREE), licenceX - Scale(16), Scale(365), Scale(14), Scale(14));
    // CheckDlgButton sends no BN_CLICKED, so OnAgreementClicked does not run here; the starting
    // value of m_agreed has to match the checked box.
    CheckDlgButton(m_hWnd, IDC_HOME_AGREE, BST_CHECKED);
    SetWindowTextW(GetDlgItem(IDC_HOME_AGREE), L"");
}

void CHomedlg::Paint() {
    const util::scoped_paint paint(m_hWnd);
    HDC dc = paint.dc();
    // The same drawing fills the background brush, so transparent texts blend with the window.
    PaintBackground(dc);
}

void CHomedlg::PaintBackground(HDC dc) {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    DrawFramedRect(dc, client, kWhite, kPageFrame, PS_SOLID, 1);
    m_pictures.Draw(dc, PictureId(pictures::kPageBackground), RECT{Scale(1), Scale(1), client.right, client.bottom},
                    false, false, 1.0f);

    {
        const util::scoped_gdi_object pen(CreatePen(PS_SOLID, 2, RGB(0xEB, 0xEB, 0xEB)));
        // Declared after the pen so that it is destroyed first: GDI cannot delete a pen still
        // selected into a device context.
        const util::scoped_select_object penSelected(dc, pen.get());
        const util::scoped_select_object brushSelected(dc, GetStockObject(WHITE_BRUSH));
        // The panel behind the folder row covers 120 to 680 across and 416 to 452 down, around the
        // label, the field and the browse button.
        RoundRect(dc, Scale(120), Scale(416), Scale(120) + Scale(560), Scale(416) + Scale(36), 15, 15);
    }

    m_pictures.Draw(dc, PictureId(pictures::kLogoLarge),
                    RECT{Scale(364), Scale(82), Scale(364) + Scale(72), Scale(82) + Scale(72)}, true, false, 1.0f);
    // Ends at 283 + 14 = 297, four units before the warning text that Layout puts at 301.
    m_pictures.Draw(dc, PictureId(pictures::kWarningMark),
                    RECT{Scale(283), Scale(459), Scale(283) + Scale(14), Scale(459) + Scale(14)}, true, false, 1.0f);
}

void CHomedlg::OnAgreementClicked() {
    const bool agreed = IsDlgButtonChecked(m_hWnd, IDC_HOME_AGREE) == BST_CHECKED;
    // The tick does double duty: the same value is stored through SetExperienceValue and decides
    // whether installing is possible.
    SetExperienceValue(agreed);
    m_agreed = agreed;
    EnableWindow(GetDlgItem(IDC_HOME_INSTALL), agreed ? TRUE : FALSE);
}

void CHomedlg::OnInstallPressed() {
    // Counts refused presses too; PreTranslateMessage passes the number to the key filter.
    ++m_installPressCount;
    HWND field = GetDlgItem(IDC_HOME_FOLDER);
    std::wstring folder(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    // The extra character holds the terminator, and the string is then cut to the count really
    // copied: a 6-character path uses a buffer of 7 and ends at size 6.
    folder.resize(static_cast<size_t>(GetWindowTextW(field, folder.data(), static_cast<int>(folder.size()))));
    // A folder is never cut to fit: one whose longest path of the run would not fit (or that
    // the controller cannot take whole) is refused before anything is created.
    const bool fits = PathsOfRunFit(folder, kProductSubFolder) &&
                      (m_folderBuffer == nullptr || folder.size() < static_cast<size_t>(m_folderCapacity));
    if (fits && m_folderBuffer != nullptr && m_folderCapacity > 0) {
        // Filled before the folder is tested, so the content counts only once WM_INSTALL_REQUEST
        // arrives. The strict size comparison leaves room for the terminator: a capacity of 260
        // takes at most 259 characters.
        lstrcpynW(m_folderBuffer, folder.c_str(), m_folderCapacity);
    }
    std::vector<std::wstring> created;
    if (fits && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // The list must be taken before the folders are made; afterwards nothing tells new ones
        // from old. The result of the creation is not read, because IsFolder checks the outcome
        // next.
        created = MissingFolders(folder);
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    }
    // The order matters: writing is tried only in a folder that exists, and free space is asked
    // only for one that takes files. Otherwise FolderPasses gets no size.
    const bool takesFiles = fits && IsFolder(folder) && FolderTakesFiles(folder);
    const std::optional<uint64_t> freeBytes = takesFiles && m_freeSpace ? m_freeSpace(folder) : std::nullopt;
    if (!FolderPasses(takesFiles, freeBytes)) {
        // Cleans up before the box opens, so nothing new is left on the disk while the user reads
        // it. The one text covers every reason for refusal.
        RemoveCreatedFolders(created);
        CMesssageBox::Make(m_hWnd, GetUiTexts().folderError, GetUiTexts().ok)->DoModal();
        return;
    }
    if (m_agreed) {
        // Posted, so this click handler finishes before the controller starts to act on the page.
        PostMessageW(m_parent, WM_INSTALL_REQUEST, 0, 0);
    }
}

bool CHomedlg::PreTranslateMessage(MSG& message) {
    if (message.message == WM_KEYDOWN) {
        // A swallowed key-down also produces no character, since the modal loop then skips
        // TranslateMessage.
        return !HomePageKeyPasses(static_cast<unsigned>(message.wParam), m_installPressCount);
    }
    return false;
}

INT_PTR CHomedlg::OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == IDC_HOME_FOLDER) {
            // handled stays false, so the system's own colours apply.
            return 0;  // a read-only edit would come here; the edit keeps its colours
        }
        handled = true;
        SetBkMode(dc, TRANSPARENT);
        if (id == IDC_HOME_WARNING) {
            ::SetTextColor(dc, RGB(0x25, 0x93, 0xED));
        } else if (id == IDC_HOME_FOLDER_LABEL || id == IDC_HOME_SUBTITLE) {
            ::SetTextColor(dc, RGB(0xA3, 0xA3, 0xA3));
        }
        return reinterpret_cast<INT_PTR>(BackgroundFor(dc, reinterpret_cast<HWND>(lParam)));
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_HOME_AGREE && HIWORD(wParam) == BN_CLICKED) {
            handled = true;
            OnAgreementClicked();
        } else if (LOWORD(wParam) == IDC_HOME_INSTALL && HIWORD(wParam) == BN_CLICKED) {
            handled = true;
            OnInstallPressed();
        } else if (LOWORD(wParam) != IDC_HOME_FOLDER) {
            // IDOK and IDCANCEL from Enter and Escape end here too. Only the field's own
            // notifications go on to default handling.
            handled = true;  // title, browse, link and static notifications act elsewhere
        }
        return 0;
    default:
        return 0;
    }
}
