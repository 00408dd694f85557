/*
 * Holds the installer's Chinese texts, its markup lines and the order of its carousel images to
 * exact values. The tests read the record that GetUiTexts returns and compare its wide strings,
 * turned into UTF-8, with narrow literals. A change to one of these texts therefore fails here
 * until its literal is changed as well.
 */
#include "ui_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "au_settings.h"
#include "file_io.h"

namespace {

// The comparison holds only if the compiler stores the narrow literals as UTF-8.
std::string Utf8(const std::wstring& text) {
    return util::wide_to_utf8(text);
}

TEST(UiTexts, EveryPlainTextExactly) {
    const UiTexts& t = GetUiTexts();
    // The pairs point at the record's own fields, so a row costs no copy of the wide text.
    const std::pair<const std::wstring*, const char*> expected[] = {
        {&t.installDirLabel, "安装目录:"},
        {&t.partitionWarning, "请不要把程序安装在数据丢失的分区"},
        {&t.subtitle, "快速安全地恢复数据"},
        {&t.installButton, "立即安装"},
        {&t.downloading, "下载中"},
        {&t.installing, "安装中"},
        {&t.finishedHeading, "Savrana已安装完成"},
        {&t.finishedHint, "提示：请尽快恢复数据，避免数据永久丢失"},
        {&t.startButton, "立刻开始"},
        {&t.productRunning, "程序检测到Savrana正在运行,请关闭后重试"},
        {&t.serverFailed, "服务器连接失败，请尝试手动下载并安装"},
        {&t.confirmExit, "确认要停止安装并退出程序么？"},
        {&t.cannotExit, "程序正在安装中，无法退出"},
        {&t.manualDownload, "手动下载"},
        {&t.retry, "重试"},
        {&t.ok, "确定"},
        {&t.cancel, "取消"},
        {&t.folderError, "安装路径异常或目标空间不足，请检查路径或更换路径。"},
        {&t.alreadyRunning, "安装程序正在运行中"},
        {&t.unsupportedSystem, "目前Savrana仅支持 Windows 7 sp1 或更高版本系统。"},
        {&t.agreementPlain, "安装或使用产品，即同意Pelio的最终用户 许可协议 和 隐私政策"},
    };
    for (const auto& [field, text] : expected) {
        EXPECT_EQ(Utf8(*field), text);
    }
}

TEST(UiTexts, CommasAreTheOnesTheProductShows) {
    const UiTexts& t = GetUiTexts();
    // The running-product box has the narrow ASCII comma; the others the full-width one.
    EXPECT_NE(t.productRunning.find(L"运行,请"), std::wstring::npos);
    // The check above finds one narrow comma; this one rules out a full-width comma anywhere in
    // the same text.
    EXPECT_EQ(t.productRunning.find(L'\uFF0C'), std::wstring::npos);
    EXPECT_NE(t.serverFailed.find(L'\uFF0C'), std::wstring::npos);
    EXPECT_NE(t.agreementPlain.find(L'\uFF0C'), std::wstring::npos);
}

TEST(UiTexts, RichTextLinesCarryTheirMarkup) {
    const UiTexts& t = GetUiTexts();
    // The expected addresses are built from the configured base, so the test follows a new base,
    // while the paths, colour and wording stay fixed.
    const std::string web = settings::web_base;
    EXPECT_EQ(Utf8(t.agreementMarkup),
              "安装或使用产品，即同意Pelio的最终用户"
              "<font color=\"#1F55C2\"><a href=\"" +
                  web +
                  "/recovery/terms.html\"> 许可协议 </a></font>"
                  "和"
                  "<font color=\"#1F55C2\"><a href=\"" +
                  web + "/recovery/privacy.html\"> 隐私政策</a></font>");
    // The "%s" is still in the stored text: this line is a pattern, and the address has to be
    // filled in before the link leads anywhere.
    EXPECT_EQ(Utf8(t.slowDownloadMarkup),
              "当前网络下载较慢，您可以尝试"
              "<font color=\"#1F55C2\"><a href=\"%s\">手动下载</a></font>"
              "并安装");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(web.rfind("https://", 0), 0u) << "the licence pages are reached over HTTPS";
}

TEST(UiTexts, CarouselImagesInTheirOrder) {
    // The order is part of the check: the odd numbers come first, then the even ones.
    const std::array<int32_t, 6> ids = {321, 323, 325, 322, 324, 326};
    EXPECT_EQ(GetUiTexts().carouselImages, ids);
}

TEST(UiTexts, OneRecordForTheWholeProcess) {
    // Comparing addresses, not contents, shows that repeated calls give the same object and not an
    // equal copy.
    EXPECT_EQ(&GetUiTexts(), &GetUiTexts());
}

}  // namespace
