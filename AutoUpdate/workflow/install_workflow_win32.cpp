// Windows side of the install workflow: the user's locale and the setup package's process.
#include <windows.h>

#include "ini_parser.h"
#include "install_workflow.h"
#include "scoped_handle.h"
#include "system_probes.h"

namespace {

class setup_process final : public ISetupProcess {
public:
    explicit setup_process(HANDLE process) : process_(process) {}

    bool WaitForExit(uint32_t ms) override { return ::WaitForSingleObject(process_.get(), ms) != WAIT_TIMEOUT; }

private:
    util::scoped_handle process_;
};

std::wstring user_locale_name() {
    wchar_t name[85] = {};
    if (!::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, 85, 0)) {
        return {};
    }
    return name;
}

std::unique_ptr<ISetupProcess> launch_setup(std::wstring commandLine) {
    void* process = nullptr;
    if (!LaunchHidden(commandLine.data(), &process)) {
        return nullptr;
    }
    return std::make_unique<setup_process>(static_cast<HANDLE>(process));
}

// Read access shared only with readers: writers, renames and deletions are refused until the
// handle is closed. The loader's own read of the program is still allowed.
std::shared_ptr<void> hold_for_reading(const std::wstring& path) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::make_shared<util::scoped_handle>(h);
}

}  // namespace

WorkflowEnvironment::WorkflowEnvironment()
    : download(WorkflowDownloadOptions()),
      makeParser([] { return CreateIniParser(); }),
      localeName(user_locale_name),
      launch(launch_setup),
      readProgress(ReadInstallProgress),
      holdPackage(hold_for_reading) {}
