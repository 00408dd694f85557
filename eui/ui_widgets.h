// The skinned widgets of the toolkit (Windows only): images loaded from the program's
// resources, the colour-per-state push button, the progress bar and the scroll bar.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "eui_windows.h"
#include "ui_message.h"
#include "widget_rules.h"

namespace EUI {

constexpr int kImageBitmap = 0;
constexpr int kImageIcon = 1;
constexpr int kImagePng = 2;

struct UIImageSize {
    int kind = kImageBitmap;
    int width = 0;
    int height = 0;
    int frames = 0;  // spare values of the record, kept for the image's users
    int extra = 0;
};

// What to load: a resource identifier of the module, or a file when the name is set.
struct UIImageDesc {
    int kind = kImagePng;
    UINT resourceId = 0;
    std::wstring fileName;
};

// One counted reference to a COM object, released with its holder.
template <class T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* object) : object_(object) {}
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void reset(T* object = nullptr) {
        if (object_ != nullptr) {
            object_->Release();
        }
        object_ = object;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

class CUIImage {
public:
    CUIImage() = default;
    virtual ~CUIImage();
    CUIImage(const CUIImage&) = delete;
    CUIImage& operator=(const CUIImage&) = delete;
    virtual void Release();
    bool HasPicture() const;

    HINSTANCE m_instance = nullptr;
    HANDLE m_handle = nullptr;  // bitmap or icon
    UINT m_resourceId = 0;
    LPARAM m_extra = 0;
    UIImageSize m_size;
};

class CUIImageEx : public CUIImage {
public:
    void Release() override;
    // Declared before the picture, which reads from it while it lives: the picture goes first.
    ComRef<IStream> m_stream;
    std::unique_ptr<Gdiplus::Bitmap> m_png;
};

// A new image object; a missing resource or a failed decode gives an image without a
// picture, which draws nothing.
std::unique_ptr<CUIImage> LoadUIImage(HINSTANCE instance, UINT resourceId, LPARAM extra, const UIImageDesc& desc);

class CUIButton : public CUIMessage {
public:
    CUIButton();
    ~CUIButton() override;

    void SetFillColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);
    void SetFrameColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled, int width);
    void SetTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);
    void SetFont(int height, const wchar_t* face);
    // Image mode: the face comes from a strip of frames (4 when frameCount is 0).
    void SetImage(const UIImageDesc& desc, int frameCount = 0, const int* frameIndices = nullptr);
    void SetRounded(bool rounded) { m_rounded = rounded; }
    void SetSharedFont(HFONT font);
    int GetState() const { return m_state; }
    COLORREF FillColor(int state) const { return m_fillColors[ButtonStateIndex(state)]; }

    LRESULT OnPaint(WPARAM, LPARAM) override;
    LRESULT OnMouseMove(WPARAM, LPARAM) override;
    LRESULT OnMouseLeave(WPARAM, LPARAM) override;
    LRESULT OnLButtonUp(WPARAM, LPARAM) override;
    LRESULT OnLButtonDown(WPARAM, LPARAM) override;
    LRESULT OnEraseBkgnd(WPARAM, LPARAM) override;
    LRESULT OnSetCursor(WPARAM, LPARAM) override;
    LRESULT OnEnable(WPARAM, LPARAM) override;
    LRESULT OnSetText(WPARAM, LPARAM) override;
    LRESULT OnAttached(WPARAM, LPARAM) override;

private:
    void Apply(StateChange change);
    void PostPaint() const;

    COLORREF m_textColors[4] = {0, 0, 0, 0};
    COLORREF m_fillColors[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    bool m_frameOn = false;
    COLORREF m_frameColors[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    int m_frameWidth = 0;
    bool m_imageMode = false;
    UIImageDesc m_imageDesc;
    std::unique_ptr<CUIImage> m_image;
    int m_state = kStateNormal;
    wchar_t m_text[256] = {};
    HFONT m_font = nullptr;
    int m_frameCount = 0;
    int m_frameIndices[4] = {0, 0, 0, 0};
    int m_textFormat = 7;
    bool m_fontShared = false;
    int m_radius;
    bool m_rounded = true;
};

class CUIProgress : public CUIMessage {
public:
    // Draws into the off-screen bitmap; -1 keeps it from being copied to the window.
    using CustomDraw = std::function<int(HDC offscreen, CUIProgress& progress, LPARAM user)>;

    void SetColors(COLORREF background, COLORREF emptyFrame, COLORREF frame, COLORREF bar);
    void SetCustomDraw(CustomDraw draw, LPARAM user);
    int LastBarWidth() const { return m_lastBarWidth; }
    const RECT& LastClientRect() const { return m_lastClient; }

    LRESULT OnPaint(WPARAM, LPARAM) override;
    LRESULT OnShowWindow(WPARAM, LPARAM) override;

private:
    COLORREF m_background = RGB(255, 255, 255);
    COLORREF m_emptyFrame = RGB(230, 234, 242);
    COLORREF m_frame = RGB(58, 222, 99);
    COLORREF m_bar = RGB(58, 222, 99);
    bool m_imageMode = false;
    std::unique_ptr<CUIImage> m_trackImage;
    std::unique_ptr<CUIImage> m_barImage;
    CustomDraw m_customDraw;
    LPARAM m_customUser = 0;
    RECT m_lastClient{};
    int m_lastBarWidth = 0;
};

class CUIScrollBar : public CUIMessage {
public:
    using ChangeCallback = std::function<void(CUIScrollBar& bar, int position)>;

    CUIScrollBar();
    ~CUIScrollBar() override;
    BOOL CreateBar(HWND parent, int width, DWORD style);
    // Three-state strips (frame 0 normal, 1 hover, 2 pressed) for up, down, thumb and track.
    void SetImages(std::unique_ptr<CUIImage> up, std::unique_ptr<CUIImage> down, std::unique_ptr<CUIImage> thumb,
                   std::unique_ptr<CUIImage> track);
    void SetScrollInfo(const SCROLLINFO& info);
    void SetChangeCallback(ChangeCallback callback) { m_callback = std::move(callback); }
    HWND GetBar() const { return m_bar; }

    LRESULT OnPaint(WPARAM, LPARAM) override;
    LRESULT OnSize(WPARAM, LPARAM) override;
    LRESULT OnMouseMove(WPARAM, LPARAM) override;
    LRESULT OnMouseLeave(WPARAM, LPARAM) override;
    LRESULT OnLButtonUp(WPARAM, LPARAM) override;
    LRESULT OnLButtonDown(WPARAM, LPARAM) override;
    LRESULT OnLButtonDblClk(WPARAM, LPARAM) override;
    LRESULT OnAttached(WPARAM, LPARAM) override;

    // -1 nothing, 0 up arrow, 1 down arrow, 5 thumb.
    virtual int HitTestBar(int x, int y);
    virtual RECT GetThumbRect();

private:
    int ArrowHeight(const std::unique_ptr<CUIImage>& arrow) const;
    void Report(int position);

    HWND m_bar = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<CUIImage> m_up, m_down, m_thumb, m_track;
    SCROLLINFO m_info{};
    ChangeCallback m_callback;
    int m_hot = -1;
    bool m_dragging = false;
    int m_dragOffset = 0;
};

}  // namespace EUI
