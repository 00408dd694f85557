#include "app.h"

#include <ole2.h>

#include <ctime>

#include "client.h"
#include "display.h"
#include "localization.h"
#include "signer_key.h"
#include "startup_gates.h"
#include "system_probes.h"
#include "ui_texts.h"

namespace {

constexpr const char* kApplicationId = "3d7a9e21-6b4f-3c8d-a5e2-71f0c4b9d6a8";
constexpr DWORD kReportWaitMs = 10000;

void ShowGateBox(const std::wstring& text) {
    CMesssageBox::Make(nullptr, text, GetUiTexts().ok)->DoModal();
}

// COM for the window's thread, apartment-threaded as the shell's folder picker needs it, for
// the whole run.
class COleSession {
public:
    COleSession() : result_(OleInitialize(nullptr)) {}
    ~COleSession() {
        if (SUCCEEDED(result_)) {
            OleUninitialize();
        }
    }
    COleSession(const COleSession&) = delete;
    COleSession& operator=(const COleSession&) = delete;

private:
    HRESULT result_;
};

void SetStartupProperties(IPelioAnalyze& client, int64_t startTime) {
    const std::string system = IsWindows11() ? std::string("Windows 11") : ReadProductName();
    client.SetCommonText(kPropertyApplication, kApplicationId);
    client.SetCommonText(kPropertySystem, system.c_str());
    client.SetCommonInt(kPropertyW, 71);
    client.SetCommonInt(kPropertyV, 0);
    client.SetCommonInt(kPropertyS, 6);
    client.SetCommonInt(kPropertyLa, 8);
    client.SetCommonInt(kPropertyStartTime, static_cast<int32_t>(static_cast<uint32_t>(startTime & 0xFFFFFFFF)));
    client.SetCommonInt(kPropertyId, 0);
    client.SetCommonInt(kPropertyR, 0);
    client.SetCommonText(kPropertyChannel, "guanwang");
}

}  // namespace

BOOL CAutoUpdateApp::InitInstance() {
    if (!ExtractSignerKey()) {
        return FALSE;
    }
    COleSession ole;
    INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
    InitCommonControlsEx(&controls);
    CInstanceMutex instance;

    EUI::CGdiplusSession gdiplus;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    EUI::SetScale(EUI::ScaleForDpi(dpi));
    EUI::SetFaceName(ChooseUiFace().c_str());

    const StartupGate gate = CheckStartupGates(instance);
    if (gate != StartupGate::Passed) {
        ShowGateBox(StartupGateMessage(gate));
        return FALSE;
    }

    const int64_t startTime = static_cast<int64_t>(std::time(nullptr));
    IPelioAnalyze* client = m_analytics != nullptr ? m_analytics : GetAnalytics();
    if (client != nullptr) {
        const std::string cachePath = GetDWAnalyticsPath();
        const std::string collection = m_analytics != nullptr ? m_collection : DefaultAnalyticsServices().collection;
        client->Init(cachePath.c_str(), collection.c_str(), false, nullptr);
        SetStartupProperties(*client, startTime);
    }

    InstallSettings settings;
    settings.configUrl = DefaultConfigUrl();
    settings.packagePath = std::wstring(L"\\") + install_files::kPackageName;
    {
        CAutoUpdateDlg dialog;
        dialog.SetContext(&settings, client);
        dialog.SetWorkflowRunner(m_runner);
        dialog.DoModal();

        dialog.CollectHomePageCounts();
        if (client != nullptr) {
            // The report's events first. A report that outlives its wait may still be
            // committing: each event is set and committed in one step, so neither thread's
            // event falls between the other's.
            for (HANDLE thread : dialog.ReportThreads()) {
                if (WaitForSingleObject(thread, kReportWaitMs) != WAIT_OBJECT_0) {
                    m_reportOutlived = true;
                }
            }
            for (int32_t i = 0; i < dialog.Counters().productLaunched; ++i) {
                client->CommitEvent(6, 8, false, false);
            }
        }
        if (GetFileAttributesW(L"PvAnacfg.ini") != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(L"PvAnacfg.ini");
        }
    }
    return FALSE;
}

int EndProgram(const CAutoUpdateApp& app) {
    if (app.ReportOutlivedItsWait()) {
        // Static destructors (the shared analytics client among them) would run beside the
        // report thread; ending the process stops that thread first and runs none of them.
        TerminateProcess(GetCurrentProcess(), 0);
    }
    return 0;
}
