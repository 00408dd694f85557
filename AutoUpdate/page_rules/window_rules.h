// Decisions of the installer's window that depend only on their inputs: which keys pass, when a
// folder is good enough, when the download counts as stalled and when the failure box closes by
// itself, the tracking id in the program's file name, where the message box puts its buttons,
// and the events of a usage report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install_status.h"

// The main window's filter, for key-down messages aimed at it or its children. Nothing passes
// while the workflow runs; otherwise space, control, backspace, caps lock, digits, B to Z and the
// keypad digits. A (65) is not among them.
bool MainWindowKeyPasses(int32_t state, unsigned virtualKey);
// The home page's own filter: Enter, Home and End never pass; nothing passes once the install
// button has been pressed.
bool HomePageKeyPasses(unsigned virtualKey, int installPressCount);

constexpr uint64_t kMinimumFreeBytes = 314572800;  // 300 MiB
// A folder passes when it could be opened for writing and its volume reports enough free space.
bool FolderPasses(bool writeProbeOpened, std::optional<uint64_t> freeBytes);

// The stall watch's samples of the previous 18000 ms tick.
struct StallSamples {
    float lastPercent = 0.0f;
    int32_t downloaded = 0;  // low 32 bits of downloadedBytes
};
struct StatusView {
    int32_t state = Idle;
    bool errorFlag = false;
    bool cancelRequested = false;
    float percent = 0.0f;
    int64_t totalBytes = 0;
    int64_t downloadedBytes = 0;
};
// True when the download gained nothing over a whole period without being complete.
bool DownloadStalled(const StatusView& status, const StallSamples& samples);
// While the server-failure box is on screen: an update that shows progress closes it.
bool FailureBoxClosesItself(const StatusView& status, const StallSamples& samples);

// "setup.A1B2.exe" gives "A1B2": the text after the last "." of the name without its extension.
std::wstring TrackingIdOfProgram(const std::wstring& programPath);

// Message box buttons from the widths of their captions, all in pixels.
struct BoxButtons {
    int okX, okY, okWidth, okHeight;
    int cancelX, cancelY, cancelWidth, cancelHeight;
};
// scale: the toolkit's Scale function.
BoxButtons MessageBoxButtons(int okCaptionWidth, int cancelCaptionWidth, int (*scale)(int));

// The events (group 6) of one usage report, in the order they are committed: 1 once, then
// 2, 3, 4, 5, 6, 9 and 10 as often as their counters say. 8 is the application's.
std::vector<int32_t> UsageReportEvents(const UsageCounters& counters);
