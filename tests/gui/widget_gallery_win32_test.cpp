// The toolkit and the installer's controls on real windows: messages are sent as the system
// would send them and the results are read back from the windows' pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display.h"
#include "draw_helpers.h"
#include "image_button.h"
#include "my_static.h"
#include "title_button.h"
#include "title_strip.h"
#include "ui_message.h"
#include "ui_widgets.h"
#include "xhtml_static.h"

namespace {

constexpr COLORREF kBlue = RGB(0x1F, 0x55, 0xC2);

void Pump() {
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
                FillSolidRect(dc, r, RGB(255, 255, 255));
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

COLORREF PixelOf(HWND w, int x, int y) {
    HDC dc = GetDC(w);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
}

LPARAM At(int x, int y) {
    return MAKELPARAM(x, y);
}

class Environment : public ::testing::Environment {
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
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// ---- the message hook ----

// A control of our own whose procedure counts what reaches it.
struct CountingControl {
    static inline int paints = 0;
    static inline int buttonDowns = 0;
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_PAINT) {
            ++paints;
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
        RegisterClassW(&wc);
    }
};

class ScriptedHook : public EUI::CUIMessage {
public:
    LRESULT downResult = 0;
    LRESULT paintResult = 0;
    bool deleteOnDown = false;
    int attached = 0;
    LRESULT OnLButtonDown(WPARAM, LPARAM) override {
        if (deleteOnDown) {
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
        ScriptedHook hook;
        ASSERT_TRUE(hook.Attach(button, 5));
        EXPECT_EQ(hook.attached, 1);  // the attach notification ran before Attach returned
        EXPECT_EQ(hook.GetUserValue(), 5);
        EXPECT_EQ(GetPropW(button, EUI::kHookProperty), &hook);
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 10));
        SendMessageW(button, WM_LBUTTONUP, 0, At(20, 10));
        Pump();
        ASSERT_EQ(host.commands.size(), 1u);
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
    CountingControl::paints = 0;
    hook.paintResult = EUI::kDefaultOnly;
    InvalidateRect(control, nullptr, TRUE);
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
    EXPECT_EQ(SendMessageW(control, WM_LBUTTONDOWN, 0, At(1, 1)), 0);
    EXPECT_EQ(CountingControl::buttonDowns, 0);
    // The control has its own procedure back.
    SendMessageW(control, WM_LBUTTONDOWN, 0, At(1, 1));
    EXPECT_EQ(CountingControl::buttonDowns, 1);
    EXPECT_EQ(GetPropW(control, EUI::kHookProperty), nullptr);
}

// ---- skinned button and progress bar ----

struct SkinnedButton {
    Host host;
    HWND button;
    EUI::CUIButton skin;
    static constexpr COLORREF kFill[4] = {RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x20, 0xA0, 0x40),
                                          RGB(0xCC, 0xCC, 0xCC)};
    static constexpr COLORREF kFrame[4] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(90, 90, 90)};

    explicit SkinnedButton(bool rounded, int frameWidth)
        : button(host.Child(L"BUTTON", L"立即安装", BS_PUSHBUTTON, 20, 20, 160, 48, 1011)) {
        skin.SetRounded(rounded);
        EXPECT_TRUE(skin.Attach(button));
        skin.SetFillColors(kFill[0], kFill[1], kFill[2], kFill[3]);
        skin.SetFrameColors(kFrame[0], kFrame[1], kFrame[2], kFrame[3], frameWidth);
        skin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
        InvalidateRect(button, nullptr, TRUE);
        MouseAway();
    }
    // The system's own mouse tracking must agree with the messages the test sends.
    void MouseOver() const {
        RECT r;
        GetWindowRect(button, &r);
        SetCursorPos(r.left + 5, r.top + 5);
    }
    static void MouseAway() {
        SetCursorPos(1500, 1100);
        Pump();
    }
    COLORREF Face() const { return PixelOf(button, 12, 10); }
};

TEST(SkinnedButton, FillFollowsNormalHoverPressedHoverNormalDisabled) {
    SkinnedButton b(true, 1);
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[0]);
    b.MouseOver();
    SendMessageW(b.button, WM_MOUSEMOVE, 0, At(10, 10));
    Pump();
    EXPECT_EQ(b.skin.GetState(), EUI::kStateHover);
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[1]);
    SendMessageW(b.button, WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[2]);
    SendMessageW(b.button, WM_LBUTTONUP, 0, At(10, 10));
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[1]);
    ASSERT_EQ(b.host.commands.size(), 1u);  // and the click still reached the page
    b.MouseAway();
    SendMessageW(b.button, WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[0]);

    b.MouseOver();
    SendMessageW(b.button, WM_MOUSEMOVE, 0, At(10, 10));
    EnableWindow(b.button, FALSE);
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[3]);
    b.MouseAway();
    SendMessageW(b.button, WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(b.skin.GetState(), EUI::kStateDisabled);
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[3]);
}

TEST(SkinnedButton, RoundedOutlineIsOnePixelWhateverTheFrameWidth) {
    SkinnedButton b(true, 5);
    const int mid = 80;
    EXPECT_EQ(PixelOf(b.button, mid, 0), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(b.button, mid, 1), SkinnedButton::kFill[0]);
    EXPECT_EQ(PixelOf(b.button, 0, 24), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(b.button, 1, 24), SkinnedButton::kFill[0]);
    EXPECT_EQ(PixelOf(b.button, 159, 24), SkinnedButton::kFrame[0]);  // the face ends at right - 1
    EXPECT_EQ(PixelOf(b.button, 158, 24), SkinnedButton::kFill[0]);
    EXPECT_EQ(PixelOf(b.button, mid, 47), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(b.button, mid, 46), SkinnedButton::kFill[0]);

    // The square face uses the frame width as given.
    SkinnedButton square(false, 4);
    EXPECT_EQ(PixelOf(square.button, mid, 0), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(square.button, mid, 1), SkinnedButton::kFrame[0]);
    EXPECT_EQ(PixelOf(square.button, mid, 4), SkinnedButton::kFill[0]);
}

TEST(SkinnedButton, CaptionChangeRepaintsAndFillColoursLeaveImageMode) {
    SkinnedButton b(true, 1);
    Pump();
    EXPECT_EQ(b.Face(), SkinnedButton::kFill[0]);
    // New colours that only a repaint shows: the caption change must bring it.
    b.skin.SetFillColors(RGB(4, 5, 6), RGB(4, 5, 6), RGB(4, 5, 6), RGB(4, 5, 6));
    SetWindowTextW(b.button, L"立刻开始");
    Pump();
    EXPECT_EQ(b.Face(), RGB(4, 5, 6)) << "the caption change did not repaint the button";
    b.skin.SetImage(EUI::UIImageDesc{EUI::kImagePng, 229, {}});
    b.skin.SetFillColors(RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3), RGB(1, 2, 3));
    InvalidateRect(b.button, nullptr, TRUE);
    Pump();
    EXPECT_EQ(b.Face(), RGB(1, 2, 3));
}

TEST(SkinnedProgress, EmptyAndFullBar) {
    Host host;
    HWND bar = host.Child(PROGRESS_CLASSW, L"", 0, 20, 20, 200, 12, 5);
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    EUI::CUIProgress progress;
    ASSERT_TRUE(progress.Attach(bar));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    InvalidateRect(bar, nullptr, TRUE);
    Pump();
    EXPECT_EQ(PixelOf(bar, 0, 5), RGB(230, 234, 242));
    EXPECT_EQ(PixelOf(bar, 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(bar, 100, 5), RGB(255, 255, 255));
    EXPECT_EQ(progress.LastBarWidth(), 0);

    SendMessageW(bar, PBM_SETPOS, 100, 0);
    InvalidateRect(bar, nullptr, TRUE);
    Pump();
    EXPECT_EQ(progress.LastBarWidth(), 200 - EUI::Scale(2));
    for (int x : {1, 100, 198}) {
        EXPECT_EQ(PixelOf(bar, x, 5), RGB(58, 222, 99)) << x;
    }
    EXPECT_EQ(PixelOf(bar, 0, 5), RGB(58, 222, 99));    // outline in the progress colour
    EXPECT_EQ(PixelOf(bar, 199, 5), RGB(58, 222, 99));  // last column is the outline
}

// ---- page helpers ----

// Draws into a white bitmap and returns the box of pixels that are no longer white.
RECT DrawnBox(const std::function<void(HDC)>& draw, int width = 1800, int height = 1200) {
    HDC screen = GetDC(nullptr);
    EUI::COffscreen off(screen, width, height);
    ReleaseDC(nullptr, screen);
    FillSolidRect(off.dc(), RECT{0, 0, width, height}, RGB(255, 255, 255));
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

TEST(ResourceImage, SizeFollowsScaleAndResolutionSet) {
    const struct {
        float scale;
        UINT id;  // close button under the mouse: an opaque tile, so its pixels show its size
        int size;
    } cases[] = {{1.0f, 233, 48}, {1.5f, 266, 72}, {2.0f, 266, 96}};
    for (const auto& c : cases) {
        EUI::SetScale(c.scale);
        ASSERT_EQ(PictureId(233, 266), c.id);
        RECT reported{};
        const RECT box = DrawnBox([&](HDC dc) {
            EXPECT_TRUE(DrawResourceImage(dc, c.id, RECT{100, 50, 120, 70}, false, false, 1.0f, &reported));
        });
        // Wine's resampling leaves the first column and row of a reduced picture blended with
        // what lies outside it, so the far edges carry the size.
        EXPECT_NEAR(box.left, 100, 1) << c.scale;
        EXPECT_NEAR(box.top, 50, 1);
        EXPECT_EQ(box.right, 100 + c.size) << c.scale;
        EXPECT_EQ(box.bottom, 50 + c.size);
        EXPECT_EQ(reported.right - reported.left, c.size);
    }
    EUI::SetScale(1.5f);
    RECT box = DrawnBox([](HDC dc) { DrawResourceImage(dc, 264, RECT{0, 0, 1, 1}, false, false, 1.0f); });
    EXPECT_EQ(box.right, 1200);  // 1600 x 1000 halved, then x 1.5, never stretched to the rectangle
    EXPECT_EQ(box.bottom, 750);
    EUI::SetScale(1.0f);
    // A centred 24-unit picture in a 20-unit rectangle starts 2 units to the left of it.
    RECT drawn{};
    DrawnBox([&](HDC dc) { DrawResourceImage(dc, 222, RECT{100, 100, 120, 120}, true, false, 1.0f, &drawn); });
    EXPECT_EQ(drawn.left, 98);
    // Opacity 0 draws nothing visible; an unknown id draws nothing at all.
    box = DrawnBox([](HDC dc) { DrawResourceImage(dc, 233, RECT{10, 10, 60, 60}, false, false, 0.0f); }, 200, 200);
    EXPECT_EQ(box.right, -1);
    box = DrawnBox(
        [](HDC dc) {
            EXPECT_FALSE(DrawResourceImage(dc, 4242, RECT{10, 10, 60, 60}, false, false, 1));
        },
        200, 200);
    EXPECT_EQ(box.right, -1);
    EXPECT_EQ(LoadPngResource(0), nullptr);
}

// A PNG image reads from a memory stream of its own: destroying the image lets it go.
IStream* StreamOf(const EUI::CUIImageEx& image) {
    return image.m_stream.get();
}

TEST(ResourceImage, DestroyedPngImageReleasesItsStream) {
    EUI::UIImageDesc desc;
    desc.kind = EUI::kImagePng;
    desc.resourceId = 233;
    std::unique_ptr<EUI::CUIImage> image = EUI::LoadUIImage(GetModuleHandleW(nullptr), 233, 0, desc);
    auto* png = dynamic_cast<EUI::CUIImageEx*>(image.get());
    ASSERT_NE(png, nullptr);
    ASSERT_TRUE(png->HasPicture());
    IStream* stream = StreamOf(*png);
    ASSERT_NE(stream, nullptr);
    stream->AddRef();
    image.reset();
    EXPECT_EQ(stream->Release(), 0u) << "the destroyed image still holds its stream";
}

TEST(PageText, MeasuresEntitiesAsCharactersAndDrawsInTheUiFace) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(MeasureTextWidth(dc, L"a&amp;b", 18), MeasureTextWidth(dc, L"a&b", 18));
    EXPECT_GT(MeasureTextWidth(dc, L"Savrana", 32), MeasureTextWidth(dc, L"Savrana", 16));
    EXPECT_EQ(MeasureTextWidth(dc, L"Savrana", 16), MeasureTextWidth(dc, L"Savrana", EUI::DefaultFontSize()));
    EXPECT_GT(MeasureTextWidthEx(dc, L"Savrana", true, false, L"Segoe UI", 32), 0);
    EXPECT_EQ(MeasureTextWidth(nullptr, L"x", 18), 0);
    DeleteDC(dc);
    const RECT box = DrawnBox(
        [](HDC d) {
            DrawPageText(d, RECT{10, 10, 300, 40}, RGB(0x29, 0x29, 0x29), L"下载中...", 16, true, 0, false);
        },
        320, 60);
    EXPECT_GE(box.left, 10);
    EXPECT_GT(box.right, 30);
}

// ---- title strip and picture buttons ----

TEST(TitleButton, SendsOnlyOnReleaseOverTheButton) {
    Host target(200, 100, 600, 40);
    Host page;
    HWND button = page.Child(L"BUTTON", L"", BS_PUSHBUTTON, 300, 0, 48, 48, 1019);
    CTitleButton title;
    ASSERT_TRUE(title.Subclass(button));
    title.SetImages(229, 237, 236, SC_MINIMIZE, target.hwnd);
    EXPECT_EQ(title.GetCurrentImage(), 229u);

    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    EXPECT_EQ(title.GetCurrentImage(), 237u);
    SendMessageW(button, WM_LBUTTONUP, 0, At(-30, 70));  // released outside
    Pump();
    EXPECT_TRUE(target.sysCommands.empty());

    SendMessageW(button, WM_LBUTTONUP, 0, At(24, 24));  // pressed elsewhere, released over it
    Pump();
    ASSERT_EQ(target.sysCommands.size(), 1u);
    EXPECT_EQ(target.sysCommands[0] & 0xFFF0, static_cast<WPARAM>(SC_MINIMIZE));
    EXPECT_EQ(title.GetCurrentImage(), 236u);
    EXPECT_EQ(title.GetLastDrawnImage(), 236);
    SendMessageW(button, WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(title.GetCurrentImage(), 229u);
}

TEST(TitleButton, PageDrawnButtonChangesItsPictureWithThePage) {
    Host target(200, 100, 600, 40);
    Host page;
    HWND button = page.Child(L"BUTTON", L"", BS_PUSHBUTTON, 300, 0, 48, 48, 1020);
    CTitleButton title;
    ASSERT_TRUE(title.Subclass(button));
    title.SetImages(230, 234, 233, SC_CLOSE, target.hwnd, false);
    page.paint = [&](HDC dc) {
        DrawResourceImage(dc, title.GetCurrentImage(), RECT{300, 0, 348, 48}, false, false, 1);
    };
    InvalidateRect(page.hwnd, nullptr, TRUE);
    Pump();
    SendMessageW(button, WM_MOUSEHOVER, 0, At(10, 10));
    Pump();
    EXPECT_EQ(PixelOf(page.hwnd, 302, 2), RGB(0xE8, 0x11, 0x23));  // the page painted the hover picture
}

TEST(ImageButton, FolderPickerResultGetsTheProductFolder) {
    Host page;
    HWND edit = page.Child(L"EDIT", L"C:\\Program Files (x86)\\Savrana", ES_AUTOHSCROLL, 10, 10, 300, 24, 1009);
    HWND browse = page.Child(L"BUTTON", L"", BS_PUSHBUTTON, 320, 10, 24, 24, 1018);
    CImageButton button;
    ASSERT_TRUE(button.Subclass(browse));
    button.SetImages(222, 220, edit);
    const std::wstring start = L"C:\\Program Files (x86)\\Savrana";
    const std::wstring long252 = L"D:\\" + std::wstring(249, L'x');
    const struct {
        FolderPick pick;
        std::wstring expected;
    } cases[] = {
        {{FolderPick::kChosen, L"D:\\"}, L"D:\\Savrana"}, {{FolderPick::kChosen, L"D:\\Data"}, L"D:\\Data\\Savrana"},
        {{FolderPick::kChosen, long252}, long252},        {{FolderPick::kNoFileSystemPath, L""}, long252},
        {{FolderPick::kCancelled, L""}, long252},
    };
    int uses = 0;
    for (const auto& c : cases) {
        UINT imageDuringPick = 0;
        button.SetFolderPicker([&] {
            imageDuringPick = button.GetCurrentImage();
            return c.pick;
        });
        SendMessageW(browse, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        SendMessageW(browse, WM_LBUTTONUP, 0, At(5, 5));
        Pump();
        wchar_t text[400] = {};
        GetWindowTextW(edit, text, 400);
        EXPECT_EQ(std::wstring(text), c.expected);
        EXPECT_EQ(button.GetUseCount(), ++uses);
        EXPECT_EQ(imageDuringPick, 220u);
        EXPECT_EQ(button.GetCurrentImage(), 222u);
    }
    (void)start;
}

TEST(RichTextStatic, OpensWebLinksOnlyAndShowsThemInTheirColour) {
    std::vector<std::wstring> opened;
    CXHTMLStatic::SetShellOpen([&](const std::wstring& a) { opened.push_back(a); });
    Host page(600, 120);
    HWND label = page.Child(L"STATIC", L"", 0, 10, 10, 560, 60, 1010);
    CXHTMLStatic rich;
    ASSERT_TRUE(rich.Subclass(label));
    rich.SetBkColor(RGB(255, 255, 255));
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    SetWindowTextW(
        label,
        L"请阅读<font color=\"#1F55C2\"><a href=\"https://www.example.com/recovery/terms.html\"> 许可协议 "
        L"</a></font>和<FONT COLOR=\"#1F55C2\"><A HREF=\"file:///C:/Windows/notepad.exe\">本地文件</A></FONT>");
    Pump();
    ASSERT_EQ(rich.Text().links.size(), 2u);
    const RECT web = rich.LinkRect(0);
    const RECT file = rich.LinkRect(1);
    ASSERT_GT(web.right, web.left);
    ASSERT_GT(file.right, file.left);
    const LPARAM inWeb = At((web.left + web.right) / 2, (web.top + web.bottom) / 2);
    const LPARAM inFile = At((file.left + file.right) / 2, (file.top + file.bottom) / 2);
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, inWeb);
    SendMessageW(label, WM_LBUTTONUP, 0, inWeb);
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, inFile);
    SendMessageW(label, WM_LBUTTONUP, 0, inFile);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], L"https://www.example.com/recovery/terms.html");
    EXPECT_FALSE(rich.OpenLink(1));
    EXPECT_EQ(rich.LinkAt(POINT{1, 1}), -1);

    // The link words are drawn in the colour of their font element.
    bool blue = false;
    for (int x = web.left; x < web.right && !blue; ++x) {
        for (int y = web.top; y < web.bottom && !blue; ++y) {
            blue = PixelOf(label, x, y) == kBlue;
        }
    }
    EXPECT_TRUE(blue);
    CXHTMLStatic::SetShellOpen(nullptr);
}

TEST(TitleStrip, DrawsOnlyTheWindowIcon) {
    Host owner(500, 200);
    CDlgTranspTitle strip;
    ASSERT_TRUE(strip.Create(owner.hwnd));
    SetWindowPos(strip.GetSafeHwnd(), HWND_TOP, 3, 3, 447, 45, SWP_SHOWWINDOW);
    strip.SetIconId(224);
    Pump();
    EXPECT_EQ(PixelOf(owner.hwnd, 20, 20), RGB(255, 255, 255));  // nothing of its own
    strip.SetIconId(255);
    InvalidateRect(owner.hwnd, nullptr, TRUE);
    Pump();
    RedrawWindow(strip.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    bool drawn = false;
    for (int x = 8; x < 28 && !drawn; ++x) {
        drawn = PixelOf(strip.GetSafeHwnd(), x, 18) == kBlue;
    }
    EXPECT_TRUE(drawn);
}

// ---- a window with every widget and picture, saved as widgets.png for a reader ----

bool SavePng(HBITMAP bitmap, const wchar_t* path) {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(codecs[i].MimeType) == L"image/png") {
            Gdiplus::Bitmap image(bitmap, nullptr);
            return image.Save(path, &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
        }
    }
    return false;
}

TEST(Gallery, EveryWidgetAndPictureInOneWindow) {
    EUI::SetScale(1.0f);
    Host gallery(1400, 1040, 0, 0);
    const struct {
        UINT id;
        int x, y;
    } pictures[] = {
        {228, 840, 40},  {319, 930, 60},   {317, 970, 66},   {255, 1110, 66},  {227, 1150, 70},
        {251, 1180, 68}, {238, 1230, 30},  {222, 840, 140},  {220, 870, 140},  {229, 910, 130},
        {237, 960, 130}, {236, 1010, 130}, {230, 1070, 130}, {234, 1120, 130}, {233, 1170, 130},
    };
    gallery.paint = [&](HDC dc) {
        // The home page as it will look: background, logo, folder field frame, warning mark.
        DrawFramedRect(dc, RECT{10, 10, 812, 512}, RGB(255, 255, 255), RGB(0xB1, 0xB4, 0xB3), PS_SOLID, 1);
        DrawResourceImage(dc, 223, RECT{11, 11, 811, 511}, false, false, 1);
        DrawResourceImage(dc, 228, RECT{374, 92, 446, 164}, true, false, 1);
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(0xEB, 0xEB, 0xEB));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        RoundRect(dc, 130, 426, 690, 462, 15, 15);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        DrawResourceImage(dc, 227, RECT{293, 469, 307, 483}, true, false, 1);
        DrawPageText(dc, RECT{150, 433, 260, 455}, RGB(0xA3, 0xA3, 0xA3), L"安装目录:", 17, true, DT_SINGLELINE, false);
        DrawPageText(dc, RECT{311, 467, 700, 490}, RGB(0x25, 0x93, 0xED), L"请不要把程序安装在数据丢失的分区", 18,
                     false, DT_SINGLELINE, false);
        DrawPageText(dc, RECT{10, 180, 812, 220}, RGB(0x20, 0x22, 0x26), L"Savrana", 32, true,
                     DT_CENTER | DT_SINGLELINE, false);
        DrawPageText(dc, RECT{10, 216, 812, 240}, RGB(0xA3, 0xA3, 0xA3), L"快速安全地恢复数据", 18, false,
                     DT_CENTER | DT_SINGLELINE, false);
        // The progress page: three carousel slides side by side, shrunk, with their captions.
        for (int i = 0; i < 3; ++i) {
            const int x = 10 + i * 275;
            std::unique_ptr<CPngPicture> slide = LoadPngResource(224 + i);
            std::unique_ptr<CPngPicture> caption = LoadPngResource(321 + 2 * i);
            if (slide && caption) {
                Gdiplus::Graphics g(dc);
                g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
                g.DrawImage(slide->get(), x, 530, 264, 165);
                g.DrawImage(caption->get(), x + 20, 579, caption->width() * 33 / 100, caption->height() * 33 / 100);
            }
        }
        // The finished page's marks and the picture set.
        for (const auto& p : pictures) {
            DrawResourceImage(dc, p.id, RECT{p.x, p.y, p.x + 1, p.y + 1}, false, false, 1);
        }
        FillRounded(dc, RECT{840, 330, 1340, 342}, RGB(0xEA, 0xF1, 0xFF), 2);
        FillRounded(dc, RECT{840, 330, 1180, 342}, RGB(0x1F, 0x55, 0xC2), 2);
        DrawRoundedOutline(dc, RECT{840, 330, 1340, 342}, RGB(0x2D, 0x81, 0xFF), 2, 1);
        DrawPageText(dc, RECT{840, 300, 1340, 322}, RGB(0x29, 0x29, 0x29), L"下载中...  128MB/186MB", 16, true,
                     DT_SINGLELINE, false);
        DrawResourceImage(dc, 238, RECT{10, 720, 812, 820}, true, false, 1);
        DrawPageText(dc, RECT{10, 830, 812, 860}, RGB(0x66, 0x66, 0x66), L"Savrana已安装完成", 19, false,
                     DT_CENTER | DT_SINGLELINE, false);
    };
    HWND install = gallery.Child(L"BUTTON", L"立即安装", BS_PUSHBUTTON, 291, 310, 240, 48, 1011);
    EUI::CUIButton installSkin;
    installSkin.Attach(install);
    installSkin.SetFillColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF),
                              RGB(0xCC, 0xCC, 0xCC));
    installSkin.SetFrameColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF),
                               RGB(0xCC, 0xCC, 0xCC), 1);
    installSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    installSkin.SetFont(EUI::ScaleFontSize(18), EUI::GetFaceName());
    HWND start = gallery.Child(L"BUTTON", L"立刻开始", BS_PUSHBUTTON, 311, 880, 200, 48, 1004);
    EUI::CUIButton startSkin;
    startSkin.Attach(start);
    startSkin.SetFillColors(RGB(0x46, 0x83, 0xFF), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF), RGB(0xF0, 0xF2, 0xF5));
    startSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    startSkin.SetFont(EUI::ScaleFontSize(18), EUI::GetFaceName());
    HWND cancel = gallery.Child(L"BUTTON", L"取消", BS_PUSHBUTTON, 840, 380, 76, 32, 1031);
    EUI::CUIButton cancelSkin;
    cancelSkin.Attach(cancel);
    cancelSkin.SetFillColors(RGB(255, 255, 255), RGB(0xF8, 0xFA, 0xFF), RGB(0xF2, 0xF6, 0xFF), RGB(0xF0, 0xF2, 0xF5));
    cancelSkin.SetFrameColors(RGB(0xDA, 0xE1, 0xEB), RGB(0xCC, 0xD7, 0xEE), RGB(0xBA, 0xCB, 0xEE),
                              RGB(0xF0, 0xF2, 0xF5), 1);
    cancelSkin.SetTextColors(RGB(0x20, 0x22, 0x26), RGB(0x20, 0x22, 0x26), RGB(0x20, 0x22, 0x26),
                             RGB(0xB6, 0xB9, 0xBF));
    HWND ok = gallery.Child(L"BUTTON", L"确定", BS_PUSHBUTTON, 932, 380, 120, 32, 1030);
    EUI::CUIButton okSkin;
    okSkin.Attach(ok);
    okSkin.SetFillColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF), RGB(0xF0, 0xF2, 0xF5));
    okSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    HWND disabled = gallery.Child(L"BUTTON", L"已禁用", BS_PUSHBUTTON, 1068, 380, 100, 32, 1);
    EUI::CUIButton disabledSkin;
    disabledSkin.Attach(disabled);
    disabledSkin.SetFillColors(RGB(0x1F, 0x55, 0xC2), RGB(0x46, 0x83, 0xFF), RGB(0x57, 0x8E, 0xFF),
                               RGB(0xCC, 0xCC, 0xCC));
    disabledSkin.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xB6, 0xB9, 0xBF));
    EnableWindow(disabled, FALSE);
    HWND bar = gallery.Child(PROGRESS_CLASSW, L"", 0, 840, 440, 300, 12, 2);
    SendMessageW(bar, PBM_SETPOS, 60, 0);
    EUI::CUIProgress progress;
    progress.Attach(bar);
    HFONT body =
        CreateFontW(-EUI::ScaleFontSize(18), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Segoe UI");
    HWND licence = gallery.Child(L"STATIC", L"", 0, 200, 372, 470, 22, 1010);
    CXHTMLStatic rich;
    rich.Subclass(licence);
    rich.SetBkColor(RGB(255, 255, 255));
    SendMessageW(licence, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
    SetWindowTextW(
        licence,
        L"安装或使用产品，即同意Pelio的最终用户<font color=\"#1F55C2\"><a href=\"https://example.com/t\"> "
        L"许可协议 </a></font>和<font color=\"#1F55C2\"><a href=\"https://example.com/p\"> 隐私政策</a></font>");
    HWND check = gallery.Child(L"BUTTON", L"", BS_AUTOCHECKBOX, 182, 375, 14, 14, 1016);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    HWND edit = gallery.Child(L"EDIT", L"C:\\Program Files (x86)\\Savrana", ES_AUTOHSCROLL, 232, 434, 362, 25, 1009);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
    HWND browse = gallery.Child(L"BUTTON", L"", BS_PUSHBUTTON, 654, 432, 24, 24, 1018);
    CImageButton browseButton;
    browseButton.Subclass(browse);
    browseButton.SetImages(222, 220, edit);
    HWND minimise = gallery.Child(L"BUTTON", L"", BS_PUSHBUTTON, 714, 11, 48, 48, 1019);
    HWND close = gallery.Child(L"BUTTON", L"", BS_PUSHBUTTON, 762, 11, 48, 48, 1004);
    CTitleButton minimiseButton, closeButton;
    minimiseButton.Subclass(minimise);
    minimiseButton.SetImages(229, 237, 236, SC_MINIMIZE, gallery.hwnd);
    closeButton.Subclass(close);
    closeButton.SetImages(230, 234, 233, SC_CLOSE, gallery.hwnd);
    SendMessageW(close, WM_MOUSEHOVER, 0, 0);
    HWND link = gallery.Child(L"STATIC", L"手动下载", 0, 1190, 384, 120, 22, 7);
    CMyStatic linkStatic;
    linkStatic.Subclass(link);
    linkStatic.SetTextColor(RGB(0x1F, 0x55, 0xC2));
    linkStatic.SetFormat(DT_SINGLELINE | DT_VCENTER);
    SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
    RedrawWindow(gallery.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();

    RECT client;
    GetClientRect(gallery.hwnd, &client);
    HDC windowDc = GetDC(gallery.hwnd);
    EUI::COffscreen shot(windowDc, client.right, client.bottom);
    BitBlt(shot.dc(), 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
    ReleaseDC(gallery.hwnd, windowDc);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(shot.dc(), OBJ_BITMAP));
    EXPECT_TRUE(SavePng(bitmap, L"widgets.png"));
    // The install button sits on the page in the product blue.
    EXPECT_EQ(PixelOf(install, 10, 24), kBlue);
    DeleteObject(body);
}

}  // namespace
