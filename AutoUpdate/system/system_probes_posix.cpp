// The native build has none of the systems the probes ask about: every probe gives its
// neutral answer, as it would on Windows with the source missing.
#include "system_probes.h"

bool IsBeforeWindows7Sp1() {
    return false;
}

bool IsWindows11() {
    return false;
}

uint32_t ReadBuildNumber() {
    return 0;
}

std::string ReadProductName() {
    return "Cannot open registry key";
}

int FindRunningProduct() {
    return 0;
}

bool LaunchHidden(wchar_t*, void**) {
    return false;
}

std::wstring GetDiskwrightFolder(bool) {
    return {};
}

std::string GetDiskwrightFolderA() {
    return {};
}

void SetExperienceValue(bool) {}
