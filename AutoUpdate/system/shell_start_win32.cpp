// The desktop shell's ShellExecute: the shell window's view, its dispatch object and the
// Shell.Application object behind it, all of the Explorer process that runs as the user.
#include <windows.h>
// after windows.h, which they need
#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>

#include "shell_start.h"

namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
class com_ptr {
public:
    com_ptr() = default;
    ~com_ptr() {
        if (p_) {
            p_->Release();
        }
    }
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    // For calls that return an already counted reference, which the destructor gives back. Use it
    // only while the pointer is null, as an earlier one would be overwritten without a Release.
    T** out() { return &p_; }
    void** out_void() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Balances CoInitializeEx on this thread. S_FALSE (already initialised) counts as success and
// needs its own CoUninitialize; after a failure such as RPC_E_CHANGED_MODE there must be none.
class com_session {
public:
    com_session() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~com_session() {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }
    com_session(const com_session&) = delete;
    com_session& operator=(const com_session&) = delete;

private:
    HRESULT result_;
};

// Each interface is obtained from the one before it, so the first failure ends the walk with
// false, and the com_ptr objects release what was reached, in reverse order.
bool desktop_shell_execute(const std::wstring& file) {
    com_ptr<IShellWindows> windows;
    if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                  windows.out_void()))) {
        return false;
    }
    VARIANT location{};
    VariantInit(&location);
    VARIANT empty{};
    VariantInit(&empty);
    long hwnd = 0;
    com_ptr<IDispatch> desktop;
    // Compared with S_OK because a search that finds no window returns S_FALSE, which SUCCEEDED
    // would accept.
    if (windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, desktop.out()) != S_OK ||
        !desktop) {
        return false;
    }
    com_ptr<IShellBrowser> browser;
    if (FAILED(IUnknown_QueryService(desktop.get(), SID_STopLevelBrowser, IID_IShellBrowser, browser.out_void()))) {
        return false;
    }
    com_ptr<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.out()))) {
        return false;
    }
    com_ptr<IDispatch> background;
    // The background item stands for the view itself rather than a file in it; its dispatch object
    // leads to the Application object inside Explorer.
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.out_void()))) {
        return false;
    }
    com_ptr<IShellFolderViewDual> folder_view;
    if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folder_view.out_void()))) {
        return false;
    }
    com_ptr<IDispatch> application;
    if (FAILED(folder_view->get_Application(application.out()))) {
        return false;
    }
    com_ptr<IShellDispatch2> shell;
    if (FAILED(application->QueryInterface(IID_IShellDispatch2, shell.out_void()))) {
        return false;
    }
    // The string stays ours, as the shell only reads it during the call, so it is freed whatever
    // the result.
    BSTR name = ::SysAllocString(file.c_str());
    if (!name) {
        return false;
    }
    // Empty variants leave the arguments, folder and verb to the shell's defaults.
    VARIANT none{};
    VariantInit(&none);
    VARIANT show{};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    const HRESULT result = shell->ShellExecute(name, none, none, none, show);
    ::SysFreeString(name);
    return SUCCEEDED(result);
}

}  // namespace

bool StartThroughDesktopShell(const std::wstring& file) {
    // Declared here, outside the walk, so that every interface is released before CoUninitialize
    // runs.
    com_session com;
    return desktop_shell_execute(file);
}

void OpenAsLoggedOnUser(const std::wstring& file) {
    if (StartThroughDesktopShell(file)) {
        return;
    }
    std::printf("no desktop shell: started by the installer itself\n");
    ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
