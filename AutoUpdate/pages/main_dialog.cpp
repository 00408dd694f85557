/*
 * Keeps the installer's window and its workflow thread in step. The install request starts the
 * workflow, which reports through the IInstallHost methods: it stores its progress in m_status and
 * m_figures, and NotifyStatus makes the window thread read them in OnInstallStatus, which moves
 * the bar, swaps pages or opens the failure box. A timer compares the download with its previous
 * samples. Closing goes through CloseOnWindowThread, with m_exitLock deciding between an exit and
 * the start of the setup. SetContext and SetWorkflowRunner have to come before the install
 * request.
 */
#include "main_dialog.h"

#include "client.h"
#include "display.h"
#include "key_filters.h"
#include "product_running_box.h"
#include "resource.h"
#include "stall_watch.h"
#include "system_probes.h"
#include "text_conversion.h"
#include "tracking_id.h"
#include "ui_texts.h"
#include "usage_report.h"

using EUI::Scale;

namespace {

// What one usage report sends: built on the window's thread, so the report thread touches
// nothing of the window, which may be gone before the report is.
struct UsageReport {
    // Borrowed, not owned: the client has to outlive the report threads, and the dialog's
    // destructor does not wait for them.
    IPelioAnalyze* client;
    std::vector<int32_t> events;
};

}  // namespace

// No window exists yet, so OnInitDialog gives the boxes their owner later. Make's last argument is
// the cancel caption: retry therefore comes back as kCancel and manual download as kOk, while the
// null leaves m_cannotExitBox with one button.
CAutoUpdateDlg::CAutoUpdateDlg(HWND) {
    const UiTexts& t = GetUiTexts();
    m_serverFailureBox = CMesssageBox::Make(nullptr, t.serverFailed, t.manualDownload, &t.retry);
    m_exitConfirmBox = CMesssageBox::Make(nullptr, t.confirmExit, t.ok, &t.cancel);
    m_cannotExitBox = CMesssageBox::Make(nullptr, t.cannotExit, t.ok, nullptr);
    m_brush = CreateSolidBrush(RGB(255, 255, 255));
}

CAutoUpdateDlg::~CAutoUpdateDlg() {
    // The workflow uses the status record and the settings until it returns. Every wait of the
    // workflow ends on the cancel flag; only a setup that has started is waited for to its end.
    {
        // Taken under the lock so that StartingSetup either sees the cancel flag or has already
        // recorded the setup as started.
        std::lock_guard<std::mutex> lock(m_exitLock);
        m_status.cancelRequested = true;
    }
    if (m_worker != nullptr) {
        // The workflow holds a plain pointer to this object, so nothing below may be torn down
        // before its thread has ended.
        WaitForWorker(INFINITE);
        CloseHandle(m_worker);
        // The last clean-up, now that nothing holds the run's files open: whatever the window
        // removed while the download engine still had them, goes now.
        if (m_settings != nullptr) {
            CleanupInstallFiles(*m_settings);
        }
    }
    DestroyWindow();
    m_step.reset();
    m_finished.reset();
    m_home.reset();
    ReleaseBoxes();
    m_retiredBoxes.clear();
    if (m_brush != nullptr) {
        DeleteObject(m_brush);
    }
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
    for (HANDLE thread : m_reportThreads) {
        CloseHandle(thread);
    }
}

void CAutoUpdateDlg::WaitForWorker(DWORD ms) {
    if (ms != INFINITE) {
        // The exit wait: a message the worker sends meanwhile waits for the close to finish.
        WaitForSingleObject(m_worker, ms);
        return;
    }
    // The final join: the worker may be sending us a message; answer it instead of blocking both.
    for (;;) {
        // Wakes for the thread's end or for a sent message; the value WAIT_OBJECT_0 + 1 means a
        // message, and any other result ends the wait.
        const DWORD woke = MsgWaitForMultipleObjects(1, &m_worker, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woke != WAIT_OBJECT_0 + 1) {
            return;
        }
        MSG message;
        // PeekMessageW delivers pending sent messages, which releases a worker blocked in
        // SendMessageTimeoutW; PM_NOREMOVE leaves posted messages in the queue.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Both pointers are kept without ownership, and the destructor still reads the settings, so what
// they point to must live longer than the dialog.
void CAutoUpdateDlg::SetContext(InstallSettings* settings, IPelioAnalyze* analytics) {
    m_analytics = analytics;
    m_settings = settings;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    m_xid = util::wide_to_codepage(TrackingIdOfProgram(path));
}

BOOL CAutoUpdateDlg::OnInitDialog() {
    m_window = m_hWnd;
    for (CMesssageBox* box : {m_serverFailureBox.get(), m_exitConfirmBox.get(), m_cannotExitBox.get()}) {
        box->SetOwner(m_hWnd);
    }
    // The see-through strip along the top is the drag area; icon 224 is not drawn by it.
    if (m_strip.Create(m_hWnd)) {
        SetWindowPos(m_strip.GetSafeHwnd(), HWND_TOP, Scale(1), Scale(1), Scale(704) - Scale(1), Scale(48) - Scale(1),
                     SWP_SHOWWINDOW);
        m_strip.SetIconId(224);
    }
    MakeBorderless(m_hWnd);
    m_icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    SetWindowTextW(m_hWnd, L"Savrana");
    SetTimer(m_hWnd, kStallTimer, kStallPeriodMs, nullptr);

    const int width = Scale(802), height = Scale(502);
    SetWindowPos(m_hWnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER);
    EUI::SetFaceName(L"Segoe UI");

    LOGFONTW lf{};
    lf.lfHeight = EUI::DefaultFontSize();
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, EUI::GetFaceName(), LF_FACESIZE);
    m_font = CreateFontIndirectW(&lf);
    for (int id : {IDC_HIDDEN_DOTS, IDC_HIDDEN_LINK}) {
        SendMessageW(GetDlgItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        ShowWindow(GetDlgItem(id), SW_HIDE);
    }
    SetWindowTextW(GetDlgItem(IDC_HIDDEN_DOTS), L"...");
    SetWindowTextW(GetDlgItem(IDC_HIDDEN_LINK), GetUiTexts().manualDownload.c_str());
    ShowWindow(GetDlgItem(IDC_HIDDEN_PROGRESS), SW_HIDE);
    SendMessageW(GetDlgItem(IDC_HIDDEN_PROGRESS), PBM_SETRANGE32, 0, 100);

    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int pageHeight = Scale(502);
    m_home = std::make_unique<CHomedlg>(m_hWnd);
    if (m_home->Create()) {
        // 260 is the length of m_folderBuffer and has to change with it.
        m_home->SetFolderBuffer(m_folderBuffer, 260);
        SetWindowPos(m_home->GetSafeHwnd(), nullptr, 0, 0, client.right, pageHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    m_step = std::make_unique<CStepView>(m_hWnd);
    if (m_step->Create()) {
        m_step->SetProgressSources(GetDlgItem(IDC_HIDDEN_PROGRESS), &m_figures);
        SetWindowPos(m_step->GetSafeHwnd(), nullptr, 0, 0, client.right, pageHeight, SWP_NOZORDER | SWP_HIDEWINDOW);
    }
    m_finished = std::make_unique<CFinisedDlg>(m_hWnd);
    if (m_finished->Create()) {
        SetWindowPos(m_finished->GetSafeHwnd(), nullptr, 0, 0, client.right, pageHeight, SWP_NOZORDER | SWP_HIDEWINDOW);
    }
    // The strip stays above the pages so that the top edge drags the window.
    SetWindowPos(m_strip.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UpdateManualDownloadLink();
    return TRUE;
}

// Passing false also withdraws a failure that NotifyStatus has not yet taken.
void CAutoUpdateDlg::SetErrorFlag(bool set) {
    m_status.errorFlag = set;
    m_failurePending = set;
}

void CAutoUpdateDlg::NotifyStatus() {
    // The exchange reads and clears in one step, so one failure goes out with one notification.
    const WPARAM failure = m_failurePending.exchange(false) ? kStatusFailure : 0;
    HWND window = m_window;
    if (window != nullptr && IsWindow(window)) {
        DWORD_PTR answer = 0;
        // Waits for the window thread's answer, so the workflow stands still while OnInstallStatus
        // runs, including the time a failure box opened by this call is on screen.
        SendMessageTimeoutW(window, WM_INSTALL_STATUS, failure, 0, SMTO_BLOCK | SMTO_NOTIMEOUTIFNOTHUNG, INFINITE,
                            &answer);
    }
}

void CAutoUpdateDlg::OnClose() {
    RunOnWindowThread(m_window, [this] { CloseOnWindowThread(); });
}

void CAutoUpdateDlg::UpdateManualDownloadLink() {
    RunOnWindowThread(m_window, [this] {
        if (m_step) {
            m_step->SetManualDownloadLink(ManualDownloadAddress());
        }
    });
}

bool CAutoUpdateDlg::ConfirmProductNotRunning() {
    return ::ConfirmProductNotRunning(m_window, m_status.cancelRequested);
}

// The workflow's side of the exit decision. False means that an exit was accepted first and the
// setup must not start; true makes AcceptExit refuse from then on, since m_setupStarted is not
// reset.
bool CAutoUpdateDlg::StartingSetup() {
    std::lock_guard<std::mutex> lock(m_exitLock);
    if (m_status.cancelRequested) {
        return false;
    }
    m_setupStarted = true;
    return true;
}

// The window's side of that decision. A refusal leaves the cancel flag as it was, so a setup that
// has started does not see an exit the user was denied.
bool CAutoUpdateDlg::AcceptExit() {
    std::lock_guard<std::mutex> lock(m_exitLock);
    if (m_setupStarted) {
        return false;
    }
    m_status.cancelRequested = true;
    return true;
}

void CAutoUpdateDlg::ShowCannotExit() {
    if (m_cannotExitBox && !m_cannotExitBox->IsOnScreen()) {
        m_cannotExitBox->DoModal();
    }
}

void CAutoUpdateDlg::SetUrl1Copy(const std::string& url1) {
    std::lock_guard<std::mutex> lock(m_urlLock);
    m_url1Copy = url1;
}

void CAutoUpdateDlg::SetHiddenProgress(int position) {
    SendMessageW(::GetDlgItem(m_window, IDC_HIDDEN_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CAutoUpdateDlg::ResetDownloadedSample() {
    if (m_step) {
        m_step->lastDownloaded = 0;
    }
}

void CAutoUpdateDlg::SetVersionProperty(int32_t version) {
    if (m_analytics != nullptr) {
        m_analytics->SetCommonInt(kPropertyVersion, version);
    }
}

std::wstring CAutoUpdateDlg::ManualDownloadAddress() {
    std::lock_guard<std::mutex> lock(m_urlLock);
    return m_url1Copy.empty() ? util::codepage_to_wide(ManualDownloadUrl()) : util::codepage_to_wide(m_url1Copy);
}

void CAutoUpdateDlg::OnInstallRequest() {
    ShowWindow(m_home->GetSafeHwnd(), SW_HIDE);
    if (m_settings != nullptr) {
        m_settings->packagePath = std::wstring(m_folderBuffer) + L"\\" + install_files::kPackageName;
        m_settings->installDir = m_folderBuffer;
    }
    ShowWindow(m_step->GetSafeHwnd(), SW_SHOW);
    // One workflow per window: a repeated request finds m_worker set and starts no second thread.
    if (m_worker == nullptr && m_runner != nullptr) {
        m_worker = CreateThread(nullptr, 0, &CAutoUpdateDlg::WorkerThread, this, 0, nullptr);
    }
    // There is no runner, or no thread could be made. The state becomes Downloading because
    // OnInstallStatus shows the failure box in that state, and posting lets this handler return
    // before the box opens.
    if (m_worker == nullptr) {
        if (m_settings != nullptr) {
            m_settings->errorCode = -1;
        }
        m_status.state = Downloading;
        m_status.errorFlag = true;
        PostMessageW(m_hWnd, WM_INSTALL_STATUS, kStatusFailure, 0);
    }
}

DWORD WINAPI CAutoUpdateDlg::WorkerThread(void* self) {
    auto* dialog = static_cast<CAutoUpdateDlg*>(self);
    dialog->m_runner(*dialog);
    return 0;
}

// Runs on the window thread, for notifications and for the stall timer. It can be entered again
// before it has returned, because the failure box's DoModal pumps messages.
void CAutoUpdateDlg::OnInstallStatus() {
    HWND progress = GetDlgItem(IDC_HIDDEN_PROGRESS);
    const auto position = static_cast<WPARAM>(static_cast<int>(m_status.percent.load()));
    switch (m_status.state.load()) {
    case Downloading: {
        SendMessageW(progress, PBM_SETPOS, position, 0);
        m_step->downloading = true;
        InvalidateRect(m_step->GetSafeHwnd(), nullptr, FALSE);
        // The box from an earlier call is still open. If the stall timer opened it, the workflow
        // was not held up, so its progress arrives here and may close the box.
        if (m_serverFailureBox && m_serverFailureBox->IsOnScreen()) {
            const auto [total, downloaded] = m_figures.Read();
            StatusView view{m_status.state, m_status.errorFlag, m_status.cancelRequested, m_status.percent,
                            total,          downloaded};
            if (FailureBoxClosesItself(view, StallSamples{m_lastPercentSample, m_downloadedSample})) {
                ++m_counters.failureBoxEvents;
                // 7 differs from kOk, so the DoModal waiting below takes the retry path and clears
                // the error.
                m_serverFailureBox->Close(7);
            }
            return;
        }
        if (m_status.errorFlag && !m_status.cancelRequested) {
            ++m_counters.failureBoxEvents;
            if (!m_serverFailureBox || m_serverFailureBox->IsOnScreen()) {
                return;
            }
            if (m_serverFailureBox->DoModal() == CMesssageBox::kOk) {
                ShellExecuteW(nullptr, L"open", ManualDownloadAddress().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                AcceptExit();  // the box belongs to the download: no setup has started
                // Ended makes CloseOnWindowThread skip its exit question, which the Downloading
                // state would bring up.
                m_status.state = Ended;
                ++m_counters.manualDownloads;
                CloseOnWindowThread();
            } else {
                m_status.errorFlag = false;
            }
        }
        return;
    }
    case Installing:
        SendMessageW(progress, PBM_SETPOS, position, 0);
        m_step->downloading = false;
        InvalidateRect(m_step->GetSafeHwnd(), nullptr, FALSE);
        if (m_status.errorFlag) {
            // In the Installing state CloseOnWindowThread would refuse the exit; Ended lets the
            // failed run close.
            m_status.state = Ended;
            CloseOnWindowThread();
        }
        return;
    case Ended:
        if (m_status.errorFlag || m_status.cancelRequested) {
            CloseOnWindowThread();
            return;
        }
        m_step->StopTimers();
        ShowWindow(progress, SW_HIDE);
        ShowWindow(GetDlgItem(IDC_HIDDEN_DOTS), SW_HIDE);
        ShowWindow(m_step->GetSafeHwnd(), SW_HIDE);
        ShowWindow(m_finished->GetSafeHwnd(), SW_SHOW);
        m_finishedOk = true;
        StartUsageReport();
        return;
    default:
        return;
    }
}

void CAutoUpdateDlg::OnStallTimer() {
    // The order matters: the figures are judged against the samples of the previous tick, and the
    // new samples are taken afterwards. Sampling first would compare the figures with themselves.
    // OnInstallStatus may stay in the failure box meanwhile, with nested ticks refreshing the
    // samples.
    const auto [total, downloaded] = m_figures.Read();
    const StatusView view{m_status.state, m_status.errorFlag, m_status.cancelRequested, m_status.percent,
                          total,          downloaded};
    if (DownloadStalled(view, StallSamples{m_lastPercentSample, m_downloadedSample})) {
        m_status.errorFlag = true;
        OnInstallStatus();
    }
    m_downloadedSample = static_cast<int32_t>(m_figures.Downloaded());
    m_status.errorFlag = false;
    m_lastPercentSample = m_status.percent.load();
}

void CAutoUpdateDlg::OnLaunchProduct() {
    std::wstring folder = m_settings != nullptr ? m_settings->installDir : std::wstring();
    if (folder.empty()) {
        folder = GetDiskwrightFolder(true);
    }
    const std::wstring product = folder + L"\\" + probe_rules::kProductName;
    ShellExecuteW(nullptr, L"open", product.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (m_settings != nullptr) {
        CleanupInstallFiles(*m_settings);
    }
    m_counters.productLaunched = 1;
    CloseOnWindowThread();
}

void CAutoUpdateDlg::CloseOnWindowThread() {
    switch (m_status.state.load()) {
    case Downloading:
        m_lastPercentSample = 0.0f;
        if (m_exitConfirmBox && !m_exitConfirmBox->IsOnScreen()) {
            if (m_exitConfirmBox->DoModal() != CMesssageBox::kOk) {
                return;
            }
            // The workflow went on while the box was open: the answer counts for the run as it
            // is now. Once the setup has started there is no exit until it ends.
            if (!AcceptExit()) {
                // The setup was started while the question was open. If the run has also ended by
                // now, the window goes on to close; otherwise the user is told that there is no
                // exit yet.
                if (m_status.state != Ended) {
                    ShowCannotExit();
                    return;
                }
                break;
            }
            ++m_counters.exitConfirmed;
            if (m_worker != nullptr) {
                // A short grace period in which the workflow can let go of its files before the
                // clean-up; the destructor does the full wait.
                WaitForWorker(200);
            }
        }
        break;
    case Installing:
        ShowCannotExit();
        return;
    default:
        break;
    }
    // Only a run that was started has files to remove: before the install button the settings
    // still name the drive's root, where files of these names are somebody else's.
    if (m_settings != nullptr && m_worker != nullptr) {
        CleanupInstallFiles(*m_settings);
    }
    // This is the result of DoModal: 1 once the finished page was reached, 2 otherwise.
    EndDialog(m_finishedOk ? 1 : 2);
    ReleaseBoxes();
    StartUsageReport();
}

// A box on screen still has its DoModal on the stack, so it is ended and kept in m_retiredBoxes
// instead of being freed under that call. The move leaves the pointer empty, which is what the
// checks before DoModal look for.
void CAutoUpdateDlg::ReleaseBoxes() {
    for (auto* box : {&m_serverFailureBox, &m_exitConfirmBox, &m_cannotExitBox}) {
        if (*box && (*box)->IsOnScreen()) {
            (*box)->Close(CMesssageBox::kCancel);
            m_retiredBoxes.push_back(std::move(*box));
        }
        box->reset();
    }
}

void CAutoUpdateDlg::CollectHomePageCounts() {
    if (m_home) {
        m_home->SyncBrowseCount();
        m_counters.browseUseCount = m_home->BrowseUseCount();
        m_counters.installPressCount = m_home->InstallPressCount();
    }
}

void CAutoUpdateDlg::StartUsageReport() {
    if (m_analytics == nullptr || m_reportStarted) {
        return;
    }
    m_reportStarted = true;
    // The page's counts must reach m_counters first, because the next line turns the counters into
    // the event list. Ownership of the report passes to ReportThread, or stays here when no thread
    // could be made.
    CollectHomePageCounts();
    auto* report = new UsageReport{m_analytics, UsageReportEvents(m_counters)};
    HANDLE thread = CreateThread(nullptr, 0, &CAutoUpdateDlg::ReportThread, report, 0, nullptr);
    if (thread != nullptr) {
        m_reportThreads.push_back(thread);
    } else {
        delete report;
    }
}

DWORD WINAPI CAutoUpdateDlg::ReportThread(void* argument) {
    std::unique_ptr<UsageReport> report(static_cast<UsageReport*>(argument));
    for (int32_t number : report->events) {
        report->client->CommitEvent(6, number, false, false);
    }
    return 0;
}

bool CAutoUpdateDlg::PreTranslateMessage(MSG& message) {
    if (message.message != WM_KEYDOWN) {
        return false;
    }
    // True swallows the message, so the filter's answer is inverted: a key that may pass gives
    // false.
    return !MainWindowKeyPasses(m_status.state, static_cast<unsigned>(message.wParam));
}

INT_PTR CAutoUpdateDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    switch (message) {
    case WM_INSTALL_STATUS:
        handled = true;
        // The flag may have been cleared since the failure was raised, so the message restores it
        // before OnInstallStatus looks at it.
        if (wParam == kStatusFailure) {
            m_status.errorFlag = true;
        }
        OnInstallStatus();
        return 0;
    case WM_INSTALL_REQUEST:
        handled = true;
        OnInstallRequest();
        return 0;
    case WM_LAUNCH_PRODUCT:
        handled = true;
        OnLaunchProduct();
        return 0;
    case WM_TIMER:
        if (wParam == kStallTimer) {
            handled = true;
            OnStallTimer();
        }
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself: 0xF063 & 0xFFF0 gives 0xF060, which is
        // SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            handled = true;
            CloseOnWindowThread();
        }
        return 0;
    case WM_CLOSE:
        handled = true;
        CloseOnWindowThread();
        return 0;
    case WM_HELP:
        handled = true;
        return 1;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        handled = true;
        if (message == WM_CTLCOLORSTATIC) {
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        }
        return reinterpret_cast<INT_PTR>(m_brush);
    default:
        return 0;
    }
}
