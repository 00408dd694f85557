// Windows side of the install workflow: the user's locale and the setup package's process.
#include <windows.h>

#include "ini_parser.h"
#include "install_workflow.h"
#include "system_probes.h"

namespace {

// Owns the process handle from construction and closes it in the destructor; copying is deleted
// because a second owner would close the same handle again.
class setup_process final : public ISetupProcess {
public:
    explicit setup_process(HANDLE process) : process_(process) {}
    ~setup_process() override { ::CloseHandle(process_); }
    setup_process(const setup_process&) = delete;
    setup_process& operator=(const setup_process&) = delete;

    // Only a timeout counts as still running; a failed wait is reported as an exit too.
    bool WaitForExit(uint32_t ms) override { return ::WaitForSingleObject(process_, ms) != WAIT_TIMEOUT; }

private:
    HANDLE process_;
};

// Goes by the user's display language, not the regional format; empty when Windows has no name for
// it.
std::wstring user_locale_name() {
    wchar_t name[85] = {};
    if (!::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, 85, 0)) {
        return {};
    }
    return name;
}

// Taken by value so that LaunchHidden gets a writable buffer; on success the handle passes to
// setup_process, on failure the caller gets null.
std::unique_ptr<ISetupProcess> launch_setup(std::wstring commandLine) {
    void* process = nullptr;
    if (!LaunchHidden(commandLine.data(), &process)) {
        return nullptr;
    }
    return std::make_unique<setup_process>(static_cast<HANDLE>(process));
}

}  // namespace

WorkflowEnvironment::WorkflowEnvironment()
    : download(WorkflowDownloadOptions()),
      makeParser([] { return CreateIniParser(); }),
      localeName(user_locale_name),
      launch(launch_setup),
      readProgress(ReadInstallProgress) {}
