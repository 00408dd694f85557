// The check for a running product before the setup starts, with its retry box.
#include "product_running_box.h"

#include "message_box.h"
#include "pause.h"
#include "system_probes.h"
#include "ui_texts.h"

namespace {

// How long the window waits after "重试" before it looks for the running product again.
constexpr uint32_t kProductRetryPauseMs = 5000;

}  // namespace

bool ConfirmProductNotRunning(HWND owner, const std::atomic<bool>& cancelled) {
    for (;;) {
        if (FindRunningProduct() == 0) {
            return true;
        }
        INT_PTR answer = CMesssageBox::kCancel;
        const bool shown = CDialogBase::RunOnWindowThread(owner, [&] {
            answer = CMesssageBox::Make(owner, GetUiTexts().productRunning, GetUiTexts().retry)->DoModal();
        });
        if (!shown || answer != CMesssageBox::kOk) {
            return false;
        }
        if (!pause_unless_cancelled(kProductRetryPauseMs, [&cancelled] { return cancelled.load(); })) {
            return false;
        }
    }
}
