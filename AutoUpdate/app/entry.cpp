// The program's entry: the DLL search order is made safe before anything can load a library,
// the program's log is opened, then libcurl is set up once, before any request can initialise
// it with its own allocators, then the application runs its one call.
#include <cstdio>

#include "app.h"
#include "install_workflow.h"
#include "log.h"
#include "request_heap.h"
#include "request_setup.h"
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

// Lines for support and the install bench: a libcurl that bypassed the request layer shows as
// 0 calls, receive buffers that were not reused as a count far above the number of handles.
void ReportRequestHeap() {
    const util::request_heap_counts heap = util::request_heap_statistics();
    std::printf("libcurl allocations: %lld through the request layer, %lld of 64 KiB or more from the heap\n",
                static_cast<long long>(heap.calls), static_cast<long long>(heap.large_blocks));
    // Each reading of the certificate stores costs 150 ms and more under Wine: one installation
    // reads them once for its configuration, its probe and its workers.
    std::printf("certificate stores read %ld times\n", util::trust_store_readings());
    std::fflush(stdout);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Also where the search cannot be fully restricted: an old system gets the version box.
    MakeLibrarySearchSafe();
    // Before any thread or library could read it (see clear_key_log_variable).
    util::clear_key_log_variable();
    OpenProgramLog();
    // The first libcurl call of the process decides its allocators: the configuration fetch
    // would otherwise initialise it with the C library's and the receive-buffer pool would
    // never be used.
    util::request_global_init();
    CAutoUpdateApp app(&RunInstallWorkflow);
    app.InitInstance();
    ReportRequestHeap();
    base::log_line("AutoUpdate ends");
    base::close_program_log();
    return EndProgram(app);
}
