// The workflow's check that the product is not running, with its retry box (Windows only).
#pragma once

#include <atomic>

#include "eui_windows.h"

// True once no product process runs. While one does, the retry box is shown on owner's thread
// and the check repeats after a pause when the user retries; false when the box is closed
// otherwise. The pause ends early, with false, once cancelled is set.
bool ConfirmProductNotRunning(HWND owner, const std::atomic<bool>& cancelled);
