#include "step_view.h"

#include <cstdio>

#include "display.h"
#include "palette.h"
#include "resource.h"
#include "scoped_gdi.h"
#include "status_line.h"
#include "ui_message.h"
#include "ui_texts.h"

using EUI::Scale;
using EUI::ScaleFontSize;

namespace {
constexpr COLORREF kBarOutline = RGB(0x2D, 0x81, 0xFF);
constexpr COLORREF kStatusText = RGB(0x29, 0x29, 0x29);
constexpr UINT kStatusFormat = DT_WORDBREAK | DT_WORD_ELLIPSIS;
constexpr int kHintCapacity = 500;
}  // namespace

CStepView::CStepView(HWND parent) : m_parent(parent) {}

CStepView::~CStepView() {
    DestroyWindow();
}

BOOL CStepView::OnInitDialog() {
    const auto& images = GetUiTexts().carouselImages;
    m_slides[0] = Slide{static_cast<UINT>(images[0]), pictures::kSlideSteps.normal, static_cast<UINT>(images[3]),
                        pictures::kSlideSteps.high};
    m_slides[1] = Slide{static_cast<UINT>(images[1]), pictures::kSlideFiles.normal, static_cast<UINT>(images[4]),
                        pictures::kSlideFiles.high};
    m_slides[2] = Slide{static_cast<UINT>(images[2]), pictures::kSlideDevices.normal, static_cast<UINT>(images[5]),
                        pictures::kSlideDevices.high};

    SetTimer(m_hWnd, kFadeInTimer, 100, nullptr);
    SetTimer(m_hWnd, kFadeOutTimer, 100, nullptr);
    SetTimer(m_hWnd, kSlowCheckTimer, 10000, nullptr);

    m_minimize.SubclassDlgItem(IDC_STEP_MINIMIZE, m_hWnd);
    m_minimize.SetImages(PictureId(pictures::kMinimiseNormal), PictureId(pictures::kMinimisePressed),
                         PictureId(pictures::kMinimiseHover), SC_MINIMIZE, m_parent, false);
    SetWindowPos(GetDlgItem(IDC_STEP_MINIMIZE), nullptr, Scale(704), Scale(1), Scale(48), Scale(48), SWP_NOZORDER);
    m_close.SubclassDlgItem(IDC_STEP_CLOSE, m_hWnd);
    m_close.SetImages(PictureId(pictures::kCloseNormal), PictureId(pictures::kClosePressed),
                      PictureId(pictures::kCloseHover), SC_CLOSE, m_parent, false);
    SetWindowPos(GetDlgItem(IDC_STEP_CLOSE), nullptr, Scale(752), Scale(1), Scale(48), Scale(48), SWP_NOZORDER);

    m_hint.SubclassDlgItem(IDC_STEP_HINT, m_hWnd);
    m_hint.SetBkColor(kWhite);
    m_hintFont.Create(m_hWnd, {IDC_STEP_HINT}, ScaleFontSize(18));
    SetWindowPos(GetDlgItem(IDC_STEP_HINT), nullptr, Scale(60), Scale(450), Scale(700), Scale(48),
                 SWP_NOZORDER | SWP_HIDEWINDOW);
    return FALSE;
}

void CStepView::SetManualDownloadLink(const std::wstring& url) {
    std::wstring text = GetUiTexts().slowDownloadMarkup;
    const std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos) {
        text.replace(at, 2, url);
    }
    if (text.size() > kHintCapacity - 1) {
        text.resize(kHintCapacity - 1);
    }
    m_hintText = text;
    if (m_hWnd != nullptr) {
        SetWindowTextW(GetDlgItem(IDC_STEP_HINT), m_hintText.c_str());
    }
}

void CStepView::StopTimers() {
    if (m_hWnd != nullptr) {
        KillTimer(m_hWnd, kFadeInTimer);
        KillTimer(m_hWnd, kFadeOutTimer);
        KillTimer(m_hWnd, kSlowCheckTimer);
    }
}

CStepView::PaintKey CStepView::CurrentPaintKey() const {
    PaintKey key;
    key.frame = FrameKey{m_carousel.current, m_carousel.previous, m_carousel.alpha, m_minimize.GetCurrentImage(),
                         m_close.GetCurrentImage()};
    int ticks = m_carousel.dotTicks;
    key.dots = StatusDots(ticks);
    key.downloading = downloading;
    key.position = ProgressPosition();
    if (m_figures != nullptr) {
        const auto [total, done] = m_figures->Read();
        key.total = total;
        key.downloaded = done;
    }
    return key;
}

RECT CStepView::PictureArea() const {
    return RECT{Scale(1), Scale(1), Scale(800), Scale(450)};
}

RECT CStepView::StatusBand() const {
    // From the status line's top to the bar's bottom, across the page.
    return RECT{Scale(1), Scale(401), Scale(800), Scale(428) + Scale(12) + 1};
}

void CStepView::InvalidatePictures() {
    const PaintKey now = CurrentPaintKey();
    if (m_paintedValid && now == m_painted) {
        return;
    }
    const RECT area = m_paintedValid && now.frame == m_painted.frame ? StatusBand() : PictureArea();
    InvalidateRect(m_hWnd, &area, FALSE);
}

void CStepView::OnTimer(UINT id) {
    switch (id) {
    case kFadeInTimer:
        if (!downloading) {
            ShowWindow(GetDlgItem(IDC_STEP_HINT), SW_HIDE);
        }
        if (CarouselTick100(m_carousel)) {
            InvalidatePictures();
        }
        break;
    case kFadeOutTimer:
        if (CarouselTick101(m_carousel)) {
            InvalidatePictures();
        }
        break;
    case kSlowCheckTimer: {
        const int64_t downloaded = m_figures != nullptr ? m_figures->Downloaded() : 0;
        if (SlowDownloadHint(downloaded, lastDownloaded.load(), downloading)) {
            ShowWindow(GetDlgItem(IDC_STEP_HINT), SW_SHOW);
        }
        lastDownloaded = downloaded;
        break;
    }
    default:
        break;
    }
}

int CStepView::ProgressPosition() const {
    return m_progress != nullptr ? static_cast<int>(SendMessageW(m_progress, PBM_GETPOS, 0, 0)) : 0;
}

void CStepView::PaintProgressBar(HDC dc, int originX, int originY) {
    const int left = Scale(60) - originX, top = Scale(428) - originY, width = Scale(680), height = Scale(12);
    const int radius = Scale(2);
    const RECT bar{left, top, left + width, top + height};
    DrawRoundedOutline(dc, bar, kBarOutline, radius, 1);
    const int filled = ProgressFillWidth(ProgressPosition(), width);
    if (filled != 0) {
        FillRounded(dc, RECT{left, top, left + filled, top + height}, kProductBlue, radius);
        if (left + radius + 1 < left + filled - radius - 1) {
            FillSolidRect(dc, RECT{left + radius + 1, top, left + filled - radius - 1, top + height}, kProductBlue);
        }
    }
}

void CStepView::PaintStatusLine(HDC dc) {
    const UiTexts& texts = GetUiTexts();
    const bool download = downloading;
    const std::wstring& word = download ? texts.downloading : texts.installing;
    const int fontHeight = ScaleFontSize(16);
    const int top = Scale(401), bottom = Scale(401) + Scale(22);
    const int wordWidth = MeasureTextWidthEx(dc, word + L"...", true, false, L"Segoe UI", fontHeight);
    const int wordLeft = Scale(60);
    DrawPageText(dc, RECT{wordLeft, top, wordLeft + wordWidth, bottom}, kStatusText,
                 word + StatusDots(m_carousel.dotTicks), fontHeight, true, kStatusFormat, false);
    int x = wordLeft + wordWidth + Scale(20);
    const auto piece = [&](const std::wstring& text) {
        const int w = MeasureTextWidthEx(dc, text, true, false, L"Segoe UI", fontHeight);
        DrawPageText(dc, RECT{x, top, x + w, bottom}, kStatusText, text, fontHeight, true, kStatusFormat, false);
        x += w;
    };
    if (download) {
        const auto [total, downloaded] = m_figures != nullptr ? m_figures->Read() : std::pair<int64_t, int64_t>{0, 0};
        if (ShowsDownloadFigures(total)) {
            piece(MegabyteText(downloaded));
            piece(TotalMegabyteText(total));
        }
    } else {
        piece(PercentText(ProgressPosition()));
    }
}

namespace {
bool Covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}
}  // namespace

void CStepView::Paint() {
    // The frame (the pictures) is kept from paint to paint; the band of the status line and the
    // bar is composed apart, and only the part asked for goes to the screen.
    const util::scoped_paint paint(m_hWnd);
    HDC screen = paint.dc();
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const FrameKey key{m_carousel.current, m_carousel.previous, m_carousel.alpha, m_minimize.GetCurrentImage(),
                       m_close.GetCurrentImage()};
    const bool resized = !m_frame || m_frame->width() != client.right || m_frame->height() != client.bottom;
    if (resized) {
        m_frame = std::make_unique<CDibSurface>(client.right, client.bottom);
    }
    const RECT& dirty = paint.info().rcPaint;
    const RECT band = StatusBand();
    const int bandWidth = band.right - band.left, bandHeight = band.bottom - band.top;
    if (!*m_frame) {
        // No memory for the frame: everything straight onto the screen.
        m_frame.reset();
        ComposePictures(screen, client, nullptr);
        PaintProgressBar(screen, 0, 0);
        PaintStatusLine(screen);
        m_paintedValid = false;
        return;
    }
    if (resized || !(key == m_frameKey)) {
        ComposePictures(m_frame->dc(), client, m_frame.get());
        m_frameKey = key;
    }
    // The bar over its part of the frame, drawn again only when the frame or the position
    // changes: its anti-aliased rounded shapes are GDI+ paths, which Wine renders in software,
    // while the status line's dots change every few ticks.
    const int position = ProgressPosition();
    if (!m_band || m_band->width() != bandWidth || m_band->height() != bandHeight) {
        m_band = std::make_unique<EUI::COffscreen>(screen, bandWidth, bandHeight);
        m_bandOut = std::make_unique<EUI::COffscreen>(screen, bandWidth, bandHeight);
        m_bandPosition = -1;
    }
    const bool banded = *m_band && *m_bandOut;
    if (banded && (!(m_bandFrame == m_frameKey) || m_bandPosition != position)) {
        BitBlt(m_band->dc(), 0, 0, bandWidth, bandHeight, m_frame->dc(), band.left, band.top, SRCCOPY);
        PaintProgressBar(m_band->dc(), band.left, band.top);
        m_bandFrame = m_frameKey;
        m_bandPosition = position;
    }
    // A paint clipped to part of the page (an exposed corner) leaves the rest as it was; one
    // that covers the band brings the status line and the bar up to date over an unchanged
    // frame.
    const PaintKey painted = CurrentPaintKey();
    if (Covers(dirty, PictureArea())) {
        m_painted = painted;
        m_paintedValid = true;
    } else if (m_paintedValid && Covers(dirty, StatusBand())) {
        const FrameKey shown = m_painted.frame;
        m_painted = painted;
        m_painted.frame = shown;
    } else {
        m_paintedValid = false;
    }
    const int dirtyWidth = dirty.right - dirty.left, dirtyHeight = dirty.bottom - dirty.top;
    if (!banded) {
        // Without the band's surfaces the bar and the status line go onto the frame itself,
        // which is composed again at the next paint.
        PaintProgressBar(m_frame->dc(), 0, 0);
        PaintStatusLine(m_frame->dc());
        m_frameKey = FrameKey{};
        BitBlt(screen, dirty.left, dirty.top, dirtyWidth, dirtyHeight, m_frame->dc(), dirty.left, dirty.top, SRCCOPY);
        return;
    }
    // The band: the bar over the frame, the status line over that, in client coordinates.
    m_band->CopyTo(m_bandOut->dc());
    POINT origin{};
    SetViewportOrgEx(m_bandOut->dc(), -band.left, -band.top, &origin);
    PaintStatusLine(m_bandOut->dc());
    SetViewportOrgEx(m_bandOut->dc(), origin.x, origin.y, nullptr);
    // The screen gets the frame around the band and the band over it, each pixel once.
    const int saved = SaveDC(screen);
    ExcludeClipRect(screen, band.left, band.top, band.right, band.bottom);
    BitBlt(screen, dirty.left, dirty.top, dirtyWidth, dirtyHeight, m_frame->dc(), dirty.left, dirty.top, SRCCOPY);
    RestoreDC(screen, saved);
    RECT shown{};
    if (IntersectRect(&shown, &dirty, &band)) {
        BitBlt(screen, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, m_bandOut->dc(),
               shown.left - band.left, shown.top - band.top, SRCCOPY);
    }
}

void CStepView::ReleasePictures() {
    m_pictures.Release();
    m_frame.reset();
    m_band.reset();
    m_bandOut.reset();
    m_frameKey = FrameKey{};
    m_bandFrame = FrameKey{};
    m_paintedValid = false;
}

void CStepView::ComposePictures(HDC dc, const RECT& client, const CDibSurface* surface) {
    DrawFramedRect(dc, client, kWhite, kPageFrame, PS_SOLID, 1);
    const bool high = IsHighResolutionMode();
    const Slide& current = m_slides[m_carousel.current];
    const Slide& previous = m_slides[m_carousel.previous];
    const RECT origin{Scale(1), Scale(1), client.right, client.bottom};
    const float alpha = m_carousel.alpha;
    const UINT before = high ? previous.backgroundHigh : previous.background;
    const UINT now = high ? current.backgroundHigh : current.background;
    // The two backgrounds are opaque: both blends in one pass over the frame where it can.
    if (surface == nullptr || !m_pictures.CrossFade(*surface, kWhite, before, 1.0f - alpha, now, alpha, origin)) {
        m_pictures.Blend(dc, before, origin, false, false, 1.0f - alpha);
        m_pictures.Blend(dc, now, origin, false, false, alpha);
    }
    m_pictures.Blend(dc, high ? current.captionHigh : current.caption,
                     RECT{Scale(60), Scale(150), client.right, client.bottom}, false, false, alpha);
    m_pictures.Blend(dc, m_minimize.GetCurrentImage(), RECT{Scale(704), Scale(1), client.right, client.bottom}, false,
                     false, 1.0f);
    m_pictures.Blend(dc, m_close.GetCurrentImage(), RECT{Scale(752), Scale(1), client.right, client.bottom}, false,
                     false, 1.0f);
    m_pictures.Blend(dc, PictureId(pictures::kLogoSmall), RECT{Scale(60), Scale(60), client.right, client.bottom},
                     false, false, 1.0f);
    m_pictures.Blend(dc, PictureId(pictures::kWordMark), RECT{Scale(100), Scale(64), client.right, client.bottom},
                     false, false, 1.0f);
    // Only what the carousel shows now is kept: the two backgrounds of the slide and the one
    // before it (a fade mixes them) and the slide's caption. The third background is decoded
    // again when its turn comes, once every three slides (at 2.0 scale 1.4 % of a core more
    // under Wine, for 6 MiB less); a scaled one (at 1.5) is kept, as scaling it again each time
    // would cost 5 % of a core.
    for (int i = 0; i < kSlideCount; ++i) {
        const Slide& slide = m_slides[i];
        if (i != m_carousel.current && i != m_carousel.previous) {
            m_pictures.ReleaseUnscaledLayers(high ? slide.backgroundHigh : slide.background);
        }
        if (i != m_carousel.current) {
            m_pictures.ReleaseUnscaledLayers(high ? slide.captionHigh : slide.caption);
        }
    }
}

bool CStepView::PreTranslateMessage(MSG& message) {
    return message.message == WM_KEYDOWN;
}

INT_PTR CStepView::OnPageMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    switch (message) {
    case WM_TIMER:
        handled = true;
        OnTimer(static_cast<UINT>(wParam));
        return 0;
    case WM_COMMAND:
        handled = true;
        return 0;

    default:
        return 0;
    }
}
