// The program's entry: the DLL search order is made safe before anything can load a library,
// then the application runs its one call.
#include "app.h"
#include "install_workflow.h"
#include "safe_start.h"

namespace {
void RunInstallWorkflow(IInstallHost& host) {
    InstallWorkflow(host);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Also where the search cannot be fully restricted: an old system gets the version box.
    MakeLibrarySearchSafe();
    CAutoUpdateApp app(&RunInstallWorkflow);
    app.InitInstance();
    return EndProgram(app);
}
