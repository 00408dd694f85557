// Starts a program or opens an address as the logged-on user rather than as the elevated
// installer: the request goes to the desktop's own shell (Explorer), which runs with the
// user's ordinary rights, through its IShellDispatch2::ShellExecute.
#pragma once

#include <string>

// True when the desktop shell took the request. False when there is no desktop shell to ask
// (no Explorer in the session; Wine's desktop has none either).
bool StartThroughDesktopShell(const std::wstring& file);

// StartThroughDesktopShell, or, without a desktop shell, this process's own shell start (the
// only way left to start the product or show the page; it is logged).
void OpenAsLoggedOnUser(const std::wstring& file);
