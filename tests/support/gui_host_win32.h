// The host of the window tests of the toolkit and of the installer's controls: a plain window
// that records what reaches it, the message pump, pixel probes, and the program's environment
// (common controls, GDI+, scale 1 and Tahoma). Messages are sent as the system would send them
// and the results are read back from the windows' pixels.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "display.h"
#include "ui_widgets.h"

namespace testing_support {

constexpr COLORREF kBlue = RGB(0x1F, 0x55, 0xC2);

inline void FillWhite(HDC dc, const RECT& r) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &r, white);
    DeleteObject(white);
}

inline void Pump() {
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// A plain host window that records what reaches it.
struct Host {
    HWND hwnd = nullptr;
    std::vector<WPARAM> commands;     // WM_COMMAND wParam
    std::vector<WPARAM> sysCommands;  // WM_SYSCOMMAND wParam
    std::function<void(HDC)> paint;

    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Host*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (m == WM_NCCREATE) {
            self = static_cast<Host*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (self != nullptr) {
            switch (m) {
            case WM_COMMAND:
                self->commands.push_back(wp);
                return 0;
            case WM_SYSCOMMAND:
                self->sysCommands.push_back(wp);
                return 0;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(w, &ps);
                RECT r;
                GetClientRect(w, &r);
                FillWhite(dc, r);
                if (self->paint) {
                    self->paint(dc);
                }
                EndPaint(w, &ps);
                return 0;
            }
            default:
                break;
            }
        }
        return DefWindowProcW(w, m, wp, lp);
    }

    explicit Host(int width = 420, int height = 300, int x = 40, int y = 40) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Host::Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"EuiTestHost";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(0, L"EuiTestHost", L"test", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
        Pump();
    }
    ~Host() { DestroyWindow(hwnd); }
    HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) const {
        HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
        Pump();
        return c;
    }
};

inline COLORREF PixelOf(HWND w, int x, int y) {
    HDC dc = GetDC(w);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
}

inline LPARAM At(int x, int y) {
    return MAKELPARAM(x, y);
}

// A picture drawn off screen on white: the rectangle of the pixels it changed (right -1: none).
inline  // Draws into a white bitmap and returns the box of pixels that are no longer white.
    RECT
    DrawnBox(const std::function<void(HDC)>& draw, int width = 1800, int height = 1200) {
    HDC screen = GetDC(nullptr);
    EUI::COffscreen off(screen, width, height);
    ReleaseDC(nullptr, screen);
    FillWhite(off.dc(), RECT{0, 0, width, height});
    draw(off.dc());
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(off.dc(), OBJ_BITMAP));
    GetDIBits(off.dc(), bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    RECT box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != 0xFFFFFF) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        }
    }
    return box;
}

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        gdiplus_ = new EUI::CGdiplusSession();
        EUI::SetScale(1.0f);
        EUI::SetFaceName(L"Tahoma");
    }
    void TearDown() override { delete gdiplus_; }

private:
    EUI::CGdiplusSession* gdiplus_ = nullptr;
};
inline const auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace testing_support
