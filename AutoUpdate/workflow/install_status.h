// The window's side of its contract with the install workflow (IInstallHost of
// install_workflow.h): the shared status record, the download figures published as one pair,
// the usage counters and the window messages. Portable, so that the rules built on them are
// tested natively.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "install_workflow.h"

// Window messages of the main window; both parameters 0 unless stated.
constexpr unsigned kWindowUserBase = 0x0400;  // WM_USER
constexpr unsigned WM_INSTALL_STATUS = kWindowUserBase + 6000;
constexpr unsigned WM_INSTALL_REQUEST = kWindowUserBase + 6001;
constexpr unsigned WM_LAUNCH_PRODUCT = kWindowUserBase + 7000;
// wParam of WM_INSTALL_STATUS: the sender reports a failure. The window sets errorFlag on its own
// thread as the first step of handling the message, so that the stall timer, which clears the
// flag on the same thread, can never fall between the flag and its notification.
constexpr uintptr_t kStatusFailure = 1;

// Total and downloaded bytes, always written and read together: a reader never sees the total
// of one update with the count of another.
class DownloadFigures {
public:
    void Publish(int64_t total, int64_t downloaded) {
        std::lock_guard<std::mutex> lock(lock_);
        total_ = total;
        downloaded_ = downloaded;
    }
    // {total, downloaded}
    std::pair<int64_t, int64_t> Read() const {
        std::lock_guard<std::mutex> lock(lock_);
        return {total_, downloaded_};
    }
    int64_t Total() const { return Read().first; }
    int64_t Downloaded() const { return Read().second; }

private:
    mutable std::mutex lock_;
    int64_t total_ = 0;
    int64_t downloaded_ = 0;
};

struct InstallStatus {
    std::atomic<int32_t> state{Idle};
    std::atomic<bool> errorFlag{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<float> percent{0.0f};
};

// Event numbers of group 6 and what counts them.
struct UsageCounters {
    std::atomic<int32_t> browseUseCount{0};     // 2
    std::atomic<int32_t> installPressCount{0};  // 3
    std::atomic<int32_t> downloadSucceeded{0};  // 4
    std::atomic<int32_t> installSucceeded{0};   // 5
    std::atomic<int32_t> exitConfirmed{0};      // 6
    std::atomic<int32_t> productLaunched{0};    // 8, reported by the application
    std::atomic<int32_t> manualDownloads{0};    // 9
    std::atomic<int32_t> failureBoxEvents{0};   // 10
};
