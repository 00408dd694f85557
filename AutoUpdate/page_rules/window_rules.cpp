/*
 * Answers the window's questions from the arguments alone and keeps nothing between calls, so the
 * caller must hold the previous tick's samples, the press count and the usage counters itself. The
 * key, folder and stall rules give a yes or no; the others build a text, a layout or an event
 * list.
 */
#include "window_rules.h"

namespace {
constexpr unsigned kSpace = 32, kControl = 17, kBack = 8, kCapital = 20;
constexpr unsigned kEnter = 13, kHome = 36, kEnd = 35;
}  // namespace

bool MainWindowKeyPasses(int32_t state, unsigned key) {
    // Tested before the key, so that not even an allowed key passes while the workflow runs.
    if (state == Downloading || state == Installing) {
        return false;
    }
    return key == kSpace || key == kControl || key == kBack || key == kCapital || (key >= '0' && key <= '9') ||
           (key >= 'B' && key <= 'Z') || (key >= 96 && key <= 105);
}

bool HomePageKeyPasses(unsigned key, int installPressCount) {
    if (key == kEnter || key == kHome || key == kEnd) {
        return false;
    }
    // The first press already shuts out every key.
    return installPressCount < 1;
}

bool FolderPasses(bool writeProbeOpened, std::optional<uint64_t> freeBytes) {
    // The value is read only after has_value; exactly 314572800 bytes is enough.
    return writeProbeOpened && freeBytes.has_value() && *freeBytes >= kMinimumFreeBytes;
}

bool DownloadStalled(const StatusView& s, const StallSamples& samples) {
    const int64_t sample = samples.downloaded;
    // Both the percentage and the byte count must be unchanged; a cancelled or failed download is
    // not a stall.
    return s.percent == samples.lastPercent && s.totalBytes != sample && s.downloadedBytes == sample &&
           s.state == Downloading && !s.errorFlag && (samples.lastPercent > 0.0f || s.totalBytes > 0) &&
           !s.cancelRequested;
}

bool FailureBoxClosesItself(const StatusView& s, const StallSamples& samples) {
    const int64_t sample = samples.downloaded;
    // A total equal to the previous sample closes the box even without new bytes.
    return s.percent > samples.lastPercent || s.totalBytes == sample || s.downloadedBytes > sample;
}

std::wstring TrackingIdOfProgram(const std::wstring& programPath) {
    const std::size_t slash = programPath.find_last_of(L'\\');
    std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
    const std::size_t extension = name.find_last_of(L'.');
    if (extension != std::wstring::npos) {
        // "setup.A1B2.exe" becomes "setup.A1B2" here, which leaves the last dot in front of the
        // id.
        name.erase(extension);
    }
    const std::size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

BoxButtons MessageBoxButtons(int okWidth, int cancelWidth, int (*scale)(int)) {
    BoxButtons b{};
    b.okY = b.cancelY = scale(147);
    b.okHeight = b.cancelHeight = scale(32);
    // One wide caption is enough to size both buttons by their captions.
    if (okWidth > scale(100) || cancelWidth > scale(100)) {
        b.okX = scale(500) - okWidth - scale(56);
        b.okWidth = okWidth + scale(42);
        // Depends on okX, so the OK button must be placed first; the gap between the two is
        // scale(56) less scale(42).
        b.cancelX = b.okX - cancelWidth - scale(56);
        b.cancelWidth = cancelWidth + scale(42);
    } else {
        b.okX = scale(356);
        b.okWidth = scale(120);
        b.cancelX = scale(264);
        b.cancelWidth = scale(76);
    }
    return b;
}

std::vector<int32_t> UsageReportEvents(const UsageCounters& c) {
    std::vector<int32_t> events{1};
    const std::pair<int32_t, const std::atomic<int32_t>*> counted[] = {
        {2, &c.browseUseCount}, {3, &c.installPressCount}, {4, &c.downloadSucceeded}, {5, &c.installSucceeded},
        {6, &c.exitConfirmed},  {9, &c.manualDownloads},   {10, &c.failureBoxEvents},
    };
    for (const auto& [number, counter] : counted) {
        // The counter is read again on each pass, so an increase during the loop is still
        // included; zero adds nothing.
        for (int32_t i = 0; i < counter->load(); ++i) {
            events.push_back(number);
        }
    }
    return events;
}
