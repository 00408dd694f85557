// CAutoUpdateDlg: the installer's only top-level window (template 102). It owns the title strip,
// the three pages, the three message boxes and the status record shared with the install
// workflow; it turns the install request into a running workflow, the workflow's notifications
// into page changes and boxes, watches the download for stalls, applies the closing rules,
// starts the product and sends the usage report.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dialog_base.h"
#include "finished_page.h"
#include "home_page.h"
#include "install_status.h"
#include "message_box.h"
#include "step_view.h"
#include "title_strip.h"

class IPelioAnalyze;

// Runs the workflow against the window; the shipped program passes the real InstallWorkflow.
using WorkflowRunner = void (*)(IInstallHost& host);

class CAutoUpdateDlg : public CDialogBase, public IInstallHost {
public:
    static constexpr UINT kStallTimer = 101;
    static constexpr UINT kStallPeriodMs = 18000;

    explicit CAutoUpdateDlg(HWND parent = nullptr);
    ~CAutoUpdateDlg() override;

    void SetContext(InstallSettings* settings, IPelioAnalyze* analytics);
    void SetWorkflowRunner(WorkflowRunner runner) { m_runner = runner; }
    INT_PTR DoModal() { return CDialogBase::DoModal(102, nullptr); }

    // IInstallHost, called from the workflow thread.
    InstallSettings* Settings() override { return m_settings; }
    void SetState(InstallState state) override { m_status.state = state; }
    void SetErrorFlag(bool set) override;
    bool CancelRequested() const override { return m_status.cancelRequested; }
    void RequestCancel() override { m_status.cancelRequested = true; }
    void SetPercent(float percent) override { m_status.percent = percent; }
    float Percent() const override { return m_status.percent; }
    void SetDownloadFigures(int64_t total, int64_t downloaded) override { m_figures.Publish(total, downloaded); }
    void NotifyStatus() override;
    void OnClose() override;
    void UpdateManualDownloadLink() override;
    bool ConfirmProductNotRunning() override;
    bool StartingSetup() override;
    void SetUrl1Copy(const std::string& url1) override;
    std::string Xid() const override { return m_xid; }
    std::string SubFolderName() const override { return m_subFolder; }
    void SetHiddenProgress(int position) override;
    void ResetDownloadedSample() override;
    void ResetLastPercentSample() override { m_lastPercentSample = 0.0f; }
    void SetDownloadSucceeded() override { m_counters.downloadSucceeded = 1; }
    void SetInstallSucceeded() override { m_counters.installSucceeded = 1; }
    void SetVersionProperty(int32_t version) override;

    void CollectHomePageCounts();
    void StartUsageReport();
    const std::vector<HANDLE>& ReportThreads() const { return m_reportThreads; }
    UsageCounters& Counters() { return m_counters; }
    InstallStatus& Status() { return m_status; }
    CHomedlg* HomePage() { return m_home.get(); }

    bool PreTranslateMessage(MSG& message) override;

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnOK() override {}
    void OnCancel() override { CloseOnWindowThread(); }
    void OnDestroyed() override { m_window = nullptr; }

private:
    static DWORD WINAPI WorkerThread(void* self);
    static DWORD WINAPI ReportThread(void* report);
    void OnInstallRequest();
    void OnInstallStatus();
    void OnStallTimer();
    void OnLaunchProduct();
    void CloseOnWindowThread();
    // The user's exit, taken unless the setup has been started: sets the cancel flag.
    bool AcceptExit();
    void ShowCannotExit();
    void ReleaseBoxes();
    std::wstring ManualDownloadAddress();
    void WaitForWorker(DWORD ms);

    InstallSettings* m_settings = nullptr;
    IPelioAnalyze* m_analytics = nullptr;
    WorkflowRunner m_runner = nullptr;
    InstallStatus m_status;
    // The window as the workflow thread sees it: m_hWnd is the window thread's, cleared there
    // when the window is destroyed.
    std::atomic<HWND> m_window{nullptr};
    // Orders the window's exit against the workflow's start of the setup: exactly one wins.
    std::mutex m_exitLock;
    bool m_setupStarted = false;
    DownloadFigures m_figures;
    UsageCounters m_counters;
    // Set with errorFlag by the workflow and turned into kStatusFailure by the next
    // notification: the stall timer, which clears errorFlag, cannot swallow it.
    std::atomic<bool> m_failurePending{false};
    std::atomic<float> m_lastPercentSample{0.0f};
    std::atomic<int32_t> m_downloadedSample{0};
    bool m_finishedOk = false;
    bool m_reportStarted = false;
    wchar_t m_folderBuffer[260] = {};
    std::string m_xid;
    // The setup installs into the chosen folder's "Savrana" sub-folder (a numbered one when that
    // exists already), so that the package and its leftovers never share a folder with the product.
    std::string m_subFolder = "Savrana";
    std::mutex m_urlLock;
    std::string m_url1Copy;
    HICON m_icon = nullptr;
    HBRUSH m_brush = nullptr;
    HFONT m_font = nullptr;
    HANDLE m_worker = nullptr;
    std::vector<HANDLE> m_reportThreads;
    CDlgTranspTitle m_strip;
    std::unique_ptr<CHomedlg> m_home;
    std::unique_ptr<CStepView> m_step;
    std::unique_ptr<CFinisedDlg> m_finished;
    std::unique_ptr<CMesssageBox> m_serverFailureBox;
    std::unique_ptr<CMesssageBox> m_exitConfirmBox;
    std::unique_ptr<CMesssageBox> m_cannotExitBox;
    // Boxes ended while their modal run was still on the stack; freed with the window.
    std::vector<std::unique_ptr<CMesssageBox>> m_retiredBoxes;
};
