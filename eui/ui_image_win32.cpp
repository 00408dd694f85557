
/*
 * Loads bitmaps, icons and PNG pictures into image objects and frees them again. LoadUIImage sets
 * m_size.kind before it loads anything, because that value later picks the release call and
 * decides whether an image may be cast to CUIImageEx. A picture that fails to load still yields an
 * object, so HasPicture, not the pointer, tells whether there is something to draw.
 */
#include "display.h"
#include "eui_windows.h"
#include "ui_widgets.h"

namespace EUI {

CUIImage::~CUIImage() {
    // Only the handle is ours here; a derived image has already released its own parts.
    if (m_handle != nullptr) {
        // An icon is not a GDI object, so DeleteObject would not free it; the kind must still
        // match the handle here.
        m_size.kind == kImageIcon ? DestroyIcon(static_cast<HICON>(m_handle)) : DeleteObject(m_handle);
        m_handle = nullptr;
    }
}

void CUIImage::Release() {
    if (m_handle != nullptr) {
        m_size.kind == kImageIcon ? DestroyIcon(static_cast<HICON>(m_handle)) : DeleteObject(m_handle);
        m_handle = nullptr;
    }
}

bool CUIImage::HasPicture() const {
    if (m_size.kind == kImagePng) {
        // The cast is unchecked: kImagePng may be set only on an object created as CUIImageEx.
        return static_cast<const CUIImageEx*>(this)->m_png != nullptr;
    }
    return m_handle != nullptr;
}

void CUIImageEx::Release() {
    // The bitmap goes before its stream, because GDI+ may read from the stream for as long as the
    // bitmap lives.
    m_png.reset();
    m_stream.reset();
    CUIImage::Release();
}

namespace {

void LoadPng(CUIImageEx& image, HINSTANCE instance, UINT id) {
    HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(id), L"PNG");
    if (info == nullptr) {
        return;
    }
    HGLOBAL data = LoadResource(instance, info);
    const DWORD size = SizeofResource(instance, info);
    const void* bytes = data != nullptr ? LockResource(data) : nullptr;
    if (bytes == nullptr || size == 0) {
        return;
    }
    // The stream holds its own copy of the resource bytes.
    ComRef<IStream> stream(SHCreateMemStream(static_cast<const BYTE*>(bytes), size));
    if (!stream) {
        return;
    }
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(stream.get());
    if (bitmap->GetLastStatus() != Gdiplus::Ok) {
        return;
    }
    int width = static_cast<int>(bitmap->GetWidth());
    int height = static_cast<int>(bitmap->GetHeight());
    // On a high-DPI display the picture counts as double size: 96 pixels become 48 units before
    // Scale.
    if (IsHighDpi()) {
        width /= 2;
        height /= 2;
    }
    image.m_size.width = Scale(width);
    image.m_size.height = Scale(height);
    image.m_stream = std::move(stream);
    image.m_png = std::move(bitmap);
}

}  // namespace

std::unique_ptr<CUIImage> LoadUIImage(HINSTANCE instance, UINT resourceId, LPARAM extra, const UIImageDesc& desc) {
    std::unique_ptr<CUIImage> image;
    if (desc.kind == kImagePng) {
        auto png = std::make_unique<CUIImageEx>();
        png->m_size.kind = kImagePng;
        LoadPng(*png, instance, resourceId);
        image = std::move(png);
    } else {
        image = std::make_unique<CUIImage>();
        image->m_size.kind = desc.kind == kImageIcon ? kImageIcon : kImageBitmap;
        const UINT type = image->m_size.kind == kImageIcon ? IMAGE_ICON : IMAGE_BITMAP;
        if (!desc.fileName.empty()) {
            image->m_handle = LoadImageW(nullptr, desc.fileName.c_str(), type, 0, 0, LR_LOADFROMFILE);
        } else {
            image->m_handle = LoadImageW(instance, MAKEINTRESOURCEW(resourceId), type, 0, 0, LR_DEFAULTCOLOR);
        }
        if (image->m_handle != nullptr) {
            if (type == IMAGE_BITMAP) {
                BITMAP bm{};
                GetObjectW(image->m_handle, sizeof(bm), &bm);
                image->m_size.width = bm.bmWidth;
                image->m_size.height = bm.bmHeight;
            } else {
                ICONINFO ii{};
                // GetIconInfo creates two new bitmaps that the caller must delete, hence the
                // DeleteObject calls below.
                if (GetIconInfo(static_cast<HICON>(image->m_handle), &ii)) {
                    BITMAP bm{};
                    GetObjectW(ii.hbmMask, sizeof(bm), &bm);
                    image->m_size.width = bm.bmWidth;
                    // Without a colour bitmap the mask holds two halves stacked, so a 32 by 64
                    // mask means an icon 32 high.
                    image->m_size.height = ii.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2;
                    if (ii.hbmColor != nullptr) {
                        DeleteObject(ii.hbmColor);
                    }
                    DeleteObject(ii.hbmMask);
                }
            }
        }
    }
    image->m_instance = instance;
    image->m_resourceId = resourceId;
    image->m_extra = extra;
    return image;
}

}  // namespace EUI
