// The message hook on real windows: what its handlers return decides what the control does.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_host_win32.h"
#include "ui_message.h"

namespace {

using namespace testing_support;

// A control of our own whose procedure counts what reaches it.
struct CountingControl {
    // The counters are shared by all windows of the class and outlive each test, so a test resets
    // them after attaching its hook and before the messages it counts.
    static inline int paints = 0;
    static inline int buttonDowns = 0;
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_PAINT) {
            ++paints;
            // The BeginPaint and EndPaint pair validates the update region; without it the system
            // would keep asking for WM_PAINT.
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
            return 0;
        }
        if (m == WM_LBUTTONDOWN) {
            ++buttonDowns;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    static void Register() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"EuiCounting";
        // Two tests call Register. The second registration fails because the class already exists,
        // and the result is ignored since the first one still serves.
        RegisterClassW(&wc);
    }
};

// A handler result of 0 passes the message on to the control, kDefaultOnly sends it to the default
// procedure instead, and a value such as 1 ends it there.
class ScriptedHook : public EUI::CUIMessage {
public:
    LRESULT downResult = 0;
    LRESULT paintResult = 0;
    bool deleteOnDown = false;
    int attached = 0;
    LRESULT OnLButtonDown(WPARAM, LPARAM) override {
        if (deleteOnDown) {
            // Works only for a hook made with new. No member may be touched after this, so the
            // result is a constant and not downResult.
            delete this;
            return 0;
        }
        return downResult;
    }
    LRESULT OnPaint(WPARAM, LPARAM) override { return paintResult; }
    LRESULT OnAttached(WPARAM, LPARAM) override {
        ++attached;
        return 0;
    }
};

TEST(MessageHook, ZeroResultLetsThePushButtonSendItsClick) {
    Host host;
    HWND button = host.Child(L"BUTTON", L"OK", BS_PUSHBUTTON, 10, 10, 100, 30, 77);
    {
        // The inner scope destroys the hook while the button still exists, so the property can be
        // checked afterwards.
        ScriptedHook hook;
        ASSERT_TRUE(hook.Attach(button, 5));
        EXPECT_EQ(hook.attached, 1);  // the attach notification ran before Attach returned
        EXPECT_EQ(hook.GetUserValue(), 5);
        EXPECT_EQ(GetPropW(button, EUI::kHookProperty), &hook);
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 10));
        SendMessageW(button, WM_LBUTTONUP, 0, At(20, 10));
        Pump();
        ASSERT_EQ(host.commands.size(), 1u);
        // The low word is the control id and the high word the notification code.
        EXPECT_EQ(host.commands[0], MAKEWPARAM(77, BN_CLICKED));

        // Any other result answers the message: the button never sees the press.
        hook.downResult = 1;
        host.commands.clear();
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 10));
        SendMessageW(button, WM_LBUTTONUP, 0, At(20, 10));
        Pump();
        EXPECT_TRUE(host.commands.empty());
    }
    EXPECT_EQ(GetPropW(button, EUI::kHookProperty), nullptr);  // destruction removed the hook
}

TEST(MessageHook, MinusTwoOnPaintSkipsTheControlsOwnPainting) {
    CountingControl::Register();
    Host host;
    HWND control = host.Child(L"EuiCounting", L"", 0, 10, 10, 50, 50, 1);
    ScriptedHook hook;
    ASSERT_TRUE(hook.Attach(control));
    // Reset after Attach, so that paints from creating the window are not counted.
    CountingControl::paints = 0;
    hook.paintResult = EUI::kDefaultOnly;
    InvalidateRect(control, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT directly when there is an update region, so the count is final
    // when it returns and no Pump is needed.
    UpdateWindow(control);
    EXPECT_EQ(CountingControl::paints, 0);
    EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE));  // the default procedure validated it

    hook.paintResult = 0;
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
    EXPECT_EQ(CountingControl::paints, 1);
}

TEST(MessageHook, HookDestroyedInsideItsHandlerStopsTheDispatch) {
    CountingControl::Register();
    Host host;
    HWND control = host.Child(L"EuiCounting", L"", 0, 10, 10, 50, 50, 1);
    auto* hook = new ScriptedHook;
    hook->deleteOnDown = true;
    ASSERT_TRUE(hook->Attach(control));
    CountingControl::buttonDowns = 0;
    // The handler returns 0, which would normally pass the message on. The dispatch has to notice
    // that its hook is gone and stop, so the control's count stays at 0.
    EXPECT_EQ(SendMessageW(control, WM_LBUTTONDOWN, 0, At(1, 1)), 0);
    EXPECT_EQ(CountingControl::buttonDowns, 0);
    // The control has its own procedure back.
    SendMessageW(control, WM_LBUTTONDOWN, 0, At(1, 1));
    EXPECT_EQ(CountingControl::buttonDowns, 1);
    EXPECT_EQ(GetPropW(control, EUI::kHookProperty), nullptr);
}

}  // namespace
