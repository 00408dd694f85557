#include "ui_texts.h"

#include "au_settings.h"
#include "file_io.h"

namespace {

// The colour and form of every link in the rich-text lines.
std::wstring Link(const std::wstring& href, const std::wstring& text) {
    return L"<font color=\"#1F55C2\"><a href=\"" + href + L"\">" + text + L"</a></font>";
}

UiTexts MakeUiTexts() {
    // The licence and privacy pages live on the maker's web site, a build setting.
    const std::wstring web = util::utf8_to_wide(settings::web_base);
    UiTexts t;
    t.installDirLabel = L"安装目录:";
    t.partitionWarning = L"请不要把程序安装在数据丢失的分区";
    t.agreementMarkup = L"安装或使用产品，即同意Pelio的最终用户" + Link(web + L"/recovery/terms.html", L" 许可协议 ") +
                        L"和" + Link(web + L"/recovery/privacy.html", L" 隐私政策");
    t.subtitle = L"快速安全地恢复数据";
    t.installButton = L"立即安装";
    t.downloading = L"下载中";
    t.installing = L"安装中";
    t.finishedHeading = L"Savrana已安装完成";
    t.finishedHint = L"提示：请尽快恢复数据，避免数据永久丢失";
    t.startButton = L"立刻开始";
    t.productRunning = L"程序检测到Savrana正在运行,请关闭后重试";  // ASCII comma, as the product shows it
    t.serverFailed = L"服务器连接失败，请尝试手动下载并安装";
    t.confirmExit = L"确认要停止安装并退出程序么？";
    t.cannotExit = L"程序正在安装中，无法退出";
    t.manualDownload = L"手动下载";
    t.retry = L"重试";
    t.ok = L"确定";
    t.cancel = L"取消";
    t.folderError = L"安装路径异常或目标空间不足，请检查路径或更换路径。";
    t.carouselImages = {321, 323, 325, 322, 324, 326};
    t.alreadyRunning = L"安装程序正在运行中";
    t.unsupportedSystem = L"目前Savrana仅支持 Windows 7 sp1 或更高版本系统。";
    t.slowDownloadMarkup = L"当前网络下载较慢，您可以尝试" + Link(L"%s", L"手动下载") + L"并安装";
    t.agreementPlain = L"安装或使用产品，即同意Pelio的最终用户 许可协议 和 隐私政策";
    return t;
}

// Built during static initialisation through this first call, so that it is complete before
// main; readers in other translation units reach it through GetUiTexts and never see it half
// made.
[[maybe_unused]] const UiTexts& texts_at_start = GetUiTexts();

}  // namespace

const UiTexts& GetUiTexts() {
    static const UiTexts texts = MakeUiTexts();
    return texts;
}
