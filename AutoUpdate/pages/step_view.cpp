#include "step_view.h"

#include <cstdio>

#include "display.h"
#include "palette.h"
#include "resource.h"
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

void CStepView::InvalidatePictures() {
    if (m_paintedValid && CurrentPaintKey() == m_painted) {
        return;
    }
    const RECT area{Scale(1), Scale(1), Scale(800), Scale(450)};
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

void CStepView::PaintProgressBar(HDC dc) {
    const int left = Scale(60), top = Scale(428), width = Scale(680), height = Scale(12);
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

void CStepView::Paint() {
    const EUI::CBufferedPaint paint(m_hWnd);
    if (!paint) {
        return;
    }
    HDC screen = paint.screen();
    HDC dc = paint.dc();
    const RECT& client = paint.client();
    const FrameKey key{m_carousel.current, m_carousel.previous, m_carousel.alpha, m_minimize.GetCurrentImage(),
                       m_close.GetCurrentImage()};
    if (!m_frame || m_frame->width() != client.right || m_frame->height() != client.bottom || !(key == m_frameKey)) {
        m_frame = std::make_unique<EUI::COffscreen>(screen, client.right, client.bottom);
        if (*m_frame) {
            ComposePictures(m_frame->dc(), client);
            m_frameKey = key;
        }
    }
    if (m_frame && *m_frame) {
        m_frame->CopyTo(dc);
    } else {
        ComposePictures(dc, client);
    }
    // A paint clipped to part of the page (an exposed corner) leaves the rest as it was.
    const RECT area{Scale(1), Scale(1), Scale(800), Scale(450)};
    m_painted = CurrentPaintKey();
    const RECT& requested = paint.requested();
    m_paintedValid = requested.left <= area.left && requested.top <= area.top && requested.right >= area.right &&
                     requested.bottom >= area.bottom;
    PaintProgressBar(dc);
    PaintStatusLine(dc);
}

void CStepView::ComposePictures(HDC dc, const RECT& client) {
    DrawFramedRect(dc, client, kWhite, kPageFrame, PS_SOLID, 1);
    const bool high = IsHighResolutionMode();
    const Slide& current = m_slides[m_carousel.current];
    const Slide& previous = m_slides[m_carousel.previous];
    const RECT origin{Scale(1), Scale(1), client.right, client.bottom};
    const float alpha = m_carousel.alpha;
    m_pictures.Blend(dc, high ? previous.backgroundHigh : previous.background, origin, false, false, 1.0f - alpha);
    m_pictures.Blend(dc, high ? current.backgroundHigh : current.background, origin, false, false, alpha);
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
