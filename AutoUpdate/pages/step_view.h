// CStepView: the progress page (template 220). It paints itself into one off-screen bitmap: a
// cross-fading carousel of three slides, the logo, the title buttons' pictures, the progress
// bar and the status line; a rich-text hint offers the manual download when the download is
// slow. It reads the controller's progress control and download figures and never changes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "carousel_timing.h"
#include "dialog_base.h"
#include "install_status.h"
#include "picture_cache.h"
#include "title_button.h"
#include "ui_message.h"
#include "xhtml_static.h"

class CStepView : public CChildPage {
public:
    static constexpr UINT kFadeInTimer = 100;
    static constexpr UINT kFadeOutTimer = 101;
    static constexpr UINT kSlowCheckTimer = 102;

    explicit CStepView(HWND parent);
    ~CStepView() override;

    BOOL Create() { return CDialogBase::Create(220, m_parent); }
    void SetProgressSources(HWND progress, const DownloadFigures* figures) {
        m_progress = progress;
        m_figures = figures;
    }
    void SetManualDownloadLink(const std::wstring& url);
    void StopTimers();

    // Set by the controller: download phase (true) or install phase (false).
    std::atomic<bool> downloading{true};
    // Bytes at the previous slow-download check; the workflow stores 0 into it.
    std::atomic<int64_t> lastDownloaded{0};

    const CarouselState& Carousel() const { return m_carousel; }
    const std::wstring& HintText() const { return m_hintText; }

    bool PreTranslateMessage(MSG& message) override;

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    struct Slide {
        UINT caption, background, captionHigh, backgroundHigh;
    };

    void OnTimer(UINT id);
    void Paint() override;
    // The bar with the client point (originX, originY) at dc's origin.
    void PaintProgressBar(HDC dc, int originX, int originY);
    void PaintStatusLine(HDC dc);
    int ProgressPosition() const;
    void InvalidatePictures();

    HWND m_parent;
    HWND m_progress = nullptr;
    const DownloadFigures* m_figures = nullptr;
    Slide m_slides[kSlideCount]{};
    CarouselState m_carousel;
    CTitleButton m_minimize;
    CTitleButton m_close;
    CXHTMLStatic m_hint;
    CPageFont m_hintFont;
    std::wstring m_hintText;
    CPictureCache m_pictures;
    // The pictures of the last paint, composed: between fades only the status line and the bar
    // change, so the slide is copied from here instead of being blended again.
    struct FrameKey {
        int current = -1, previous = -1;
        float alpha = -1.0f;
        UINT minimize = 0, close = 0;
        bool operator==(const FrameKey& o) const {
            return current == o.current && previous == o.previous && alpha == o.alpha && minimize == o.minimize &&
                   close == o.close;
        }
    };
    std::unique_ptr<CDibSurface> m_frame;
    FrameKey m_frameKey;
    void ComposePictures(HDC dc, const RECT& client, const CDibSurface* surface);
    // Hidden (after the installation): the surfaces and pictures go.
    void OnHidden() override { ReleasePictures(); }
    void ReleasePictures();
    // Everything a paint shows. During a hold most ticks change nothing on the page; a tick
    // repaints only when this differs from what the last paint showed.
    struct PaintKey {
        FrameKey frame;
        std::wstring dots;
        bool downloading = true;
        int position = -1;
        int64_t total = -1, downloaded = -1;
        bool operator==(const PaintKey& o) const {
            return frame == o.frame && dots == o.dots && downloading == o.downloading && position == o.position &&
                   total == o.total && downloaded == o.downloaded;
        }
    };
    PaintKey CurrentPaintKey() const;
    PaintKey m_painted;
    bool m_paintedValid = false;
    // The page's pictures and the band of the status line and the bar beneath them, in client
    // coordinates: between fades a tick changes only the band, and only the band is repainted
    // and sent to the screen (at 1.5 or 2.0 scale the whole page is 2.25 or 4 times the pixels).
    RECT PictureArea() const;
    RECT StatusBand() const;
    // The status band of the frame with the bar drawn over it, and what it was drawn for; the
    // status line is written over a copy of it (m_bandOut), which goes to the screen. The rest
    // of the page goes to the screen straight from the frame.
    std::unique_ptr<EUI::COffscreen> m_band;
    std::unique_ptr<EUI::COffscreen> m_bandOut;
    FrameKey m_bandFrame;
    int m_bandPosition = -1;
};
