// Windows side of the install workflow: the user's locale; the held package and the setup's
// start are in held_package_win32.cpp.
#include <windows.h>

#include "held_package.h"
#include "ini_parser.h"
#include "install_workflow.h"
#include "system_probes.h"

namespace {

std::wstring user_locale_name() {
    wchar_t name[85] = {};
    if (!::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, 85, 0)) {
        return {};
    }
    return name;
}

}  // namespace

WorkflowEnvironment::WorkflowEnvironment()
    : download(WorkflowDownloadOptions()),
      makeParser([] { return CreateIniParser(); }),
      localeName(user_locale_name),
      launch(StartVerifiedSetup),
      readProgress(ReadInstallProgress),
      holdPackage(HoldPackage),
      hashPackage(HashHeldPackage) {}
