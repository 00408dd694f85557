// Test-only stand-in of the install workflow for the window tests: it drives the window's status
// record through the phases the real workflow goes through, paced by files that the test script
// creates in the program's folder, so that each page and box can be reached and photographed.
//   AU_WINDOW_SCRIPT = download | slow | stall | install | setup | com | box-fonts | percent:N
// "slow" gains 10 KiB every half second, well below the slow-download hint's 1 MiB per check.
// "box-fonts" runs one message box seven times on the window's thread and writes
// "box-fonts-kept" when a font of an ended run still exists, "box-fonts-freed" otherwise.
// "com" writes "com-ready" when COM was already initialised on the window's thread, "com-missing"
// when it was not.
// "setup" goes as "install" does, but waits for "launch" before it starts its (pretended) setup
// and leaves "installing" and "setup-started" behind as it passes those points.
//   AU_WINDOW_FREE_BYTES = free bytes the home page sees on every volume (unset: the real query)
//   AU_WINDOW_COLLECTOR = http://127.0.0.1:PORT of a local collector for the usage report
//   AU_WINDOW_NO_DEFAULT_DLL_DIRECTORIES = set: kernel32's SetDefaultDllDirectories looks missing
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "client.h"
#include "safe_start.h"

namespace {

bool Exists(const wchar_t* name) {
    return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

// Waits for the test's go-ahead file; false when the window asked the workflow to stop.
bool WaitFor(IInstallHost& host, const wchar_t* name) {
    while (!Exists(name)) {
        if (host.CancelRequested()) {
            return false;
        }
        Sleep(50);
    }
    return true;
}

void Mark(const wchar_t* name) {
    CloseHandle(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads the running box's text font and ends the box.
std::vector<HGDIOBJ> g_boxFonts;
void CALLBACK EndRunningBox(HWND, UINT, UINT_PTR timer, DWORD) {
    if (CMesssageBox* box = CMesssageBox::Current()) {
        KillTimer(nullptr, timer);
        g_boxFonts.push_back(reinterpret_cast<HGDIOBJ>(SendMessageW(box->GetDlgItem(1032), WM_GETFONT, 0, 0)));
        box->Close(CMesssageBox::kCancel);
    }
}

void RunBoxSevenTimes(HWND owner) {
    CMesssageBox box(owner);
    box.SetTitle(L"Savrana");
    box.SetText(L"7");
    box.SetOkText(L"OK");
    box.HideCancel();
    for (int run = 0; run < 7; ++run) {
        SetTimer(nullptr, 0, 50, EndRunningBox);
        box.DoModal();
    }
    // The box keeps the font of its last run until it makes the next one; a font of an earlier
    // run that still exists is kept for nothing (a slot handed out again has a new handle value,
    // unless it is the last run's own).
    bool kept = g_boxFonts.size() != 7;
    for (size_t run = 0; !kept && run + 1 < g_boxFonts.size(); ++run) {
        const HGDIOBJ font = g_boxFonts[run];
        kept = font == nullptr || (font != g_boxFonts.back() && GetObjectType(font) != 0);
    }
    Mark(kept ? L"box-fonts-kept" : L"box-fonts-freed");
}

constexpr int64_t kMiB = 1048576;

void Publish(IInstallHost& host, int64_t total, int64_t downloaded) {
    host.SetErrorFlag(false);
    host.SetPercent(static_cast<float>(static_cast<double>(downloaded) * 100.0 / static_cast<double>(total)));
    host.SetDownloadFigures(total, downloaded);
    host.NotifyStatus();
}

// The folder the window hands to the workflow, in UTF-8, for the test to compare.
void RecordInstallFolder(IInstallHost& host) {
    const std::wstring& folder = host.Settings() != nullptr ? host.Settings()->installDir : std::wstring();
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), text.data(), size, nullptr,
                        nullptr);
    const HANDLE file =
        CreateFileW(L"install-dir.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void ScriptedWorkflow(IInstallHost& host) {
    RecordInstallFolder(host);
    const char* script = std::getenv("AU_WINDOW_SCRIPT");
    const std::string mode = script != nullptr ? script : "download";
    host.SetState(Downloading);
    host.NotifyStatus();
    const int64_t total = 100 * kMiB;
    if (mode == "box-fonts") {
        HWND window = FindWindowW(nullptr, L"Savrana");
        CDialogBase::RunOnWindowThread(window, [window] { RunBoxSevenTimes(window); });
        WaitFor(host, L"never");
        return;
    }
    if (mode == "com") {
        CDialogBase::RunOnWindowThread(FindWindowW(nullptr, L"Savrana"), [] {
            const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            Mark(result == S_FALSE ? L"com-ready" : L"com-missing");
            if (SUCCEEDED(result)) {
                CoUninitialize();
            }
        });
        WaitFor(host, L"never");
        return;
    }
    if (mode.rfind("percent:", 0) == 0) {
        const int percent = std::atoi(mode.c_str() + 8);
        Publish(host, total, total * percent / 100);
        WaitFor(host, L"never");
        return;
    }
    if (mode == "slow") {
        for (int64_t done = 10240; !host.CancelRequested(); done += 10240) {
            Publish(host, total, done);
            Sleep(500);
        }
        return;
    }
    if (mode == "failure") {
        host.SetErrorFlag(true);
        host.NotifyStatus();  // the server-failure box holds the workflow until it is answered
        WaitFor(host, L"never");
        return;
    }
    if (mode == "stall") {
        Publish(host, total, 5 * kMiB);
        if (!WaitFor(host, L"resume")) {
            return;
        }
        Publish(host, total, 6 * kMiB);
        WaitFor(host, L"never");
        return;
    }
    for (int64_t done = kMiB; done <= 42 * kMiB; done += 3 * kMiB) {
        if (host.CancelRequested()) {
            return;
        }
        Publish(host, total, done);
        Sleep(100);
    }
    if (mode == "download" || !WaitFor(host, L"install")) {
        WaitFor(host, L"never");
        return;
    }
    Publish(host, total, total);
    host.SetDownloadSucceeded();
    host.SetState(Installing);
    host.SetPercent(mode == "setup" ? 0 : 37);
    host.NotifyStatus();
    if (mode == "setup") {
        Mark(L"installing");
        if (!WaitFor(host, L"launch") || !host.StartingSetup()) {
            return;
        }
        Mark(L"setup-started");
        host.SetPercent(37);
        host.NotifyStatus();
    }
    if (!WaitFor(host, L"finish")) {
        return;
    }
    host.SetInstallSucceeded();
    host.SetPercent(100);
    host.NotifyStatus();
    host.SetState(Ended);
    host.NotifyStatus();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // AU_WINDOW_NO_DEFAULT_DLL_DIRECTORIES: the start on a system without SetDefaultDllDirectories.
    const bool hide = std::getenv("AU_WINDOW_NO_DEFAULT_DLL_DIRECTORIES") != nullptr;
    MakeLibrarySearchSafe([hide](const char* name) {
        return hide && std::string(name) == "SetDefaultDllDirectories" ? nullptr : LookUpInKernel32(name);
    });
    if (const char* free = std::getenv("AU_WINDOW_FREE_BYTES")) {
        const uint64_t bytes = std::strtoull(free, nullptr, 10);
        CHomedlg::SetDefaultFreeSpaceQuery([bytes](const std::wstring&) { return std::optional<uint64_t>(bytes); });
    }
    CAutoUpdateApp app(&ScriptedWorkflow);
    std::unique_ptr<CPelioAnalyze> analytics;
    if (const char* collector = std::getenv("AU_WINDOW_COLLECTOR")) {
        const std::string base = collector;
        AnalyticsServices services;
        services.collection = base + "/api/v2/soft/collect";
        services.settingsAddress = base + "/api/v2/soft/collect?s=";
        services.vid = base + "/api/v2/soft/vid";
        services.tracking = base + "/api/tracking/devid";
        analytics = std::make_unique<CPelioAnalyze>(std::string{}, services);
        app.UseAnalytics(analytics.get(), services.collection);
    }
    app.InitInstance();
    if (app.ReportOutlivedItsWait()) {
        TerminateProcess(GetCurrentProcess(), 0);  // the client below must outlive the report
    }
    return 0;
}
