// The program's entry: the DLL search order is made safe before anything can load a library,
// the program's log is opened, then the application runs its one call.
#include "app.h"
#include "install_workflow.h"
#include "log.h"
#include "safe_start.h"
#include "text_conversion.h"
#include "tracking_id.h"

namespace {
void RunInstallWorkflow(IInstallHost& host) {
    InstallWorkflow(host);
}

// The log, from the first line on; the tracking id in the program's name is never shown in full.
void OpenProgramLog() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // As the analytics records and the setup's command line carry it: in the system code page.
    base::add_log_secret(util::wide_to_codepage(TrackingIdOfProgram(path)));
    if (base::open_program_log(base::default_log_folder())) {
        base::log_line("AutoUpdate started");
    }
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Also where the search cannot be fully restricted: an old system gets the version box.
    MakeLibrarySearchSafe();
    OpenProgramLog();
    CAutoUpdateApp app(&RunInstallWorkflow);
    app.InitInstance();
    base::log_line("AutoUpdate ends");
    base::close_program_log();
    return EndProgram(app);
}
