// The check for a running product before the setup starts, with its retry box.
#include "product_running_box.h"

#include "message_box.h"
#include "system_probes.h"
#include "ui_texts.h"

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
        for (int waited = 0; waited < 5000; waited += 20) {
            if (cancelled) {
                return false;
            }
            Sleep(20);
        }
    }
}
