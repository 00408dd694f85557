/*
 * Formats the status texts without keeping state; StatusDots resets the caller's counter once it
 * passes 16 but never advances it, so the caller must count.
 */
#include "status_line.h"

std::wstring StatusDots(int& dotTicks) {
    if (dotTicks <= 8) {
        return L".";
    }
    if (dotTicks <= 16) {
        return L"..";
    }
    dotTicks = 0;
    return L"...";
}

std::wstring MegabyteText(int64_t bytes) {
    return std::to_wstring(bytes / 1024 / 1024) + L"MB";
}

std::wstring TotalMegabyteText(int64_t bytes) {
    return L"/" + MegabyteText(bytes);
}

std::wstring PercentText(int position) {
    return std::to_wstring(position) + L"%";
}

bool ShowsDownloadFigures(int64_t total) {
    return total > 100;
}
