// The program's entry: the DLL search order is made safe before anything can load a library,
// then the application runs its one call.
#include "app.h"
#include "install_workflow.h"
#include "request_setup.h"
#include "safe_start.h"

namespace {
void RunInstallWorkflow(IInstallHost& host) {
    InstallWorkflow(host);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Also where the search cannot be fully restricted: an old system gets the version box.
    MakeLibrarySearchSafe();
    // Before any thread or library could read it (see clear_key_log_variable).
    util::clear_key_log_variable();
    CAutoUpdateApp app(&RunInstallWorkflow);
    app.InitInstance();
    return EndProgram(app);
}
