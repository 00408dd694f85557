// The window's decisions as tables: keys, folders, stalls, the failure box's self-closing, the
// tracking id, the message box's buttons, the usage report's events, and the progress page's
// carousel, hint, bar and status texts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "box_buttons.h"
#include "carousel_timing.h"
#include "folder_check.h"
#include "key_filters.h"
#include "stall_watch.h"
#include "status_line.h"
#include "tracking_id.h"
#include "usage_report.h"

namespace {

TEST(WindowKeys, MainWindowPassesOnlyItsListOutsideTheWorkflow) {
    // The pairs sit on the edges of the rule: 'A' is refused while 'B' to 'Z' pass, 96 and 105 are
    // the two ends of the keypad digits, and 106 just past them is refused.
    const struct {
        unsigned key;
        bool passes;
    } cases[] = {{32, true},   {17, true},  {8, true},   {20, true},   {'0', true}, {'9', true},
                 {'A', false}, {'B', true}, {'Z', true}, {96, true},   {105, true}, {13, false},
                 {27, false},  {36, false}, {46, false}, {106, false}, {'a', true}};  // 'a' is 97, keypad 1
    // Idle and Ended follow the table. Downloading and Installing refuse each key of it, even
    // those marked true, so the state is decided before the list counts.
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindowKeyPasses(Idle, c.key), c.passes) << c.key;
        EXPECT_EQ(MainWindowKeyPasses(Ended, c.key), c.passes) << c.key;
        EXPECT_FALSE(MainWindowKeyPasses(Downloading, c.key)) << c.key;
        EXPECT_FALSE(MainWindowKeyPasses(Installing, c.key)) << c.key;
    }
}

TEST(WindowKeys, HomePageSwallowsEnterHomeEndAndEverythingAfterAPress) {
    // 13 is Enter, 36 Home and 35 End. They are refused with a press count of 0, so the refusal
    // doesn't depend on a press.
    for (unsigned key : {13u, 36u, 35u}) {
        EXPECT_FALSE(HomePageKeyPasses(key, 0)) << key;
    }
    // The same 'B' passes at count 0 and is refused at 1, so one press is enough to close the
    // keyboard.
    EXPECT_TRUE(HomePageKeyPasses('B', 0));
    EXPECT_FALSE(HomePageKeyPasses('B', 1));
    EXPECT_FALSE(HomePageKeyPasses(8, 3));
}

TEST(FolderCheck, NeedsTheWriteProbeAndThreeHundredMebibytes) {
    // 300 * 1048576 is 314572800: the limit itself passes and one byte less fails.
    EXPECT_TRUE(FolderPasses(true, 314572800));
    EXPECT_FALSE(FolderPasses(true, 314572799));
    // A tebibyte of room doesn't make up for a failed write probe, and in the next line an unknown
    // amount of room counts as too little.
    EXPECT_FALSE(FolderPasses(false, 1ull << 40));
    EXPECT_FALSE(FolderPasses(true, std::nullopt));
}

// From here on the plain name means this function and hides the state of the same name. The key
// test above uses the state unqualified, so it has to stay before this declaration.
StatusView Downloading(float percent, int64_t total, int64_t downloaded) {
    StatusView v;
    v.state = ::Downloading;
    v.percent = percent;
    v.totalBytes = total;
    v.downloadedBytes = downloaded;
    return v;
}

TEST(StallWatch, ADownloadWithoutNewBytesForAPeriodIsStalled) {
    // The samples are the percent and byte count seen earlier; a stall needs the view to still
    // match them.
    const StallSamples samples{12.5f, 5000};
    EXPECT_TRUE(DownloadStalled(Downloading(12.5f, 40000, 5000), samples));
    EXPECT_FALSE(DownloadStalled(Downloading(12.6f, 40000, 5001), samples)) << "progress";
    EXPECT_FALSE(DownloadStalled(Downloading(12.5f, 5000, 5000), samples)) << "complete";
    // The view is rebuilt from the stalled values before each change, so a single field explains
    // each refusal.
    StatusView v = Downloading(12.5f, 40000, 5000);
    v.errorFlag = true;
    EXPECT_FALSE(DownloadStalled(v, samples)) << "a failure is already being shown";
    v = Downloading(12.5f, 40000, 5000);
    v.cancelRequested = true;
    EXPECT_FALSE(DownloadStalled(v, samples)) << "cancelled";
    v = Downloading(12.5f, 40000, 5000);
    v.state = Installing;
    EXPECT_FALSE(DownloadStalled(v, samples)) << "installing";
    EXPECT_FALSE(DownloadStalled(Downloading(0.0f, 0, 0), StallSamples{0.0f, 0})) << "nothing known yet";
    EXPECT_TRUE(DownloadStalled(Downloading(0.0f, 40000, 0), StallSamples{0.0f, 0})) << "size known, no byte";
}

TEST(StallWatch, SamplesAreTheLow32BitsOfTheCount) {
    // The count is 4294967303, whose low 32 bits are 7. The percent matches its sample and the
    // total is twice the count, so neither progress in percent nor completion can be the reason
    // for the answer.
    const int64_t big = (int64_t{1} << 32) + 7;
    EXPECT_FALSE(DownloadStalled(Downloading(1.0f, big * 2, big), StallSamples{1.0f, 7}))
        << "the widened sample 7 differs from the 64-bit count";
}

TEST(StallWatch, FailureBoxClosesWhenAnUpdateShowsProgress) {
    const StallSamples samples{10.0f, 1000};
    // Each sign is tried alone: half a percent more, then one byte more, then a finished count
    // with nothing moved. The last line has none of them and the box stays.
    EXPECT_TRUE(FailureBoxClosesItself(Downloading(10.5f, 9000, 1000), samples));
    EXPECT_TRUE(FailureBoxClosesItself(Downloading(10.0f, 9000, 1001), samples));
    EXPECT_TRUE(FailureBoxClosesItself(Downloading(10.0f, 1000, 1000), samples));
    EXPECT_FALSE(FailureBoxClosesItself(Downloading(10.0f, 9000, 1000), samples));
}

TEST(TrackingId, IsTheLastDottedPartOfTheProgramName) {
    // Only dots in the file name count: "setup.a.b.exe" gives "b", while the dot in the folder
    // "d.ir" gives nothing. A name without a second dot yields an empty id, and letter case is
    // kept.
    const struct {
        const wchar_t* path;
        const wchar_t* xid;
    } cases[] = {{L"C:\\dl\\setup.exe", L""},          {L"C:\\dl\\setup.7.exe", L"7"}, {L"C:\\dl\\setup.a.b.exe", L"b"},
                 {L"C:\\dl\\setup.A1B2.exe", L"A1B2"}, {L"C:\\d.ir\\setup.exe", L""},  {L"setup", L""}};
    for (const auto& c : cases) {
        EXPECT_EQ(TrackingIdOfProgram(c.path), c.xid) << c.path;
    }
}

// These two stand in for the scaling function, at scale 1 and scale 2, so the layout needs no real
// screen.
int Identity(int v) {
    return v;
}
int Double(int v) {
    return v * 2;
}

TEST(MessageBoxLayout, FixedPlacesForShortCaptionsAndMovedForLongOnes) {
    // The first two arguments are caption widths in pixels, OK first. Both fit here, so OK spans
    // 356 to 476 and Cancel 264 to 340.
    const BoxButtons shortOnes = MessageBoxButtons(64, 32, &Identity);
    EXPECT_EQ(shortOnes.okX, 356);
    EXPECT_EQ(shortOnes.okWidth, 120);
    EXPECT_EQ(shortOnes.cancelX, 264);
    EXPECT_EQ(shortOnes.cancelWidth, 76);
    EXPECT_EQ(shortOnes.okY, 147);
    // 130 is above the limit of 100, so OK starts at 314 and ends at 486, and Cancel ends at 300.
    const BoxButtons longOk = MessageBoxButtons(130, 32, &Identity);
    EXPECT_EQ(longOk.okX, 500 - 130 - 56);
    EXPECT_EQ(longOk.okX + longOk.okWidth, 500 - 14) << "OK ends 14 units before the edge";
    EXPECT_EQ(longOk.cancelX + longOk.cancelWidth, longOk.okX - 14);
    // At scale 2 the limit is 200 pixels, so a caption of 150 keeps the fixed place: 356 * 2 =
    // 712.
    const BoxButtons scaled = MessageBoxButtons(150, 32, &Double);
    EXPECT_EQ(scaled.okX, 712) << "150 pixels is not above S(100) at scale 2";
}

TEST(UsageReport, EventsInTheirOrderAsOftenAsCounted) {
    UsageCounters c;
    // Event 1 is reported even when all counters are still at their defaults.
    EXPECT_EQ(UsageReportEvents(c), std::vector<int32_t>{1});
    c.browseUseCount = 2;
    c.installPressCount = 1;
    c.downloadSucceeded = 1;
    c.installSucceeded = 1;
    c.exitConfirmed = 1;
    c.productLaunched = 1;
    c.manualDownloads = 1;
    c.failureBoxEvents = 2;
    EXPECT_EQ(UsageReportEvents(c), (std::vector<int32_t>{1, 2, 2, 3, 4, 5, 6, 9, 10, 10}))
        << "8 belongs to the application";
}

TEST(Carousel, HoldsFiftyOneTicksThenFadesOutAndInOverElevenEach) {
    CarouselState s;
    int ticks = 0;
    // Tick 101 runs after tick 100 in each pass, so the pass that ends the hold also takes the
    // first fade step. The bound of 100 keeps a carousel that never fades from hanging the test.
    while (!s.fadingOut) {
        CarouselTick100(s);
        CarouselTick101(s);
        ++ticks;
        ASSERT_LT(ticks, 100);
    }
    EXPECT_EQ(ticks, 51);
    ticks = 0;
    while (!s.fadingIn) {
        CarouselTick100(s);
        CarouselTick101(s);
        ++ticks;
    }
    // Eleven ticks of fade-out: the first is the tick that ended the hold above (it already
    // takes 0.1 off); ten steps of 0.1f leave a little below zero (-7.45e-8 in single precision),
    // seen at the eleventh.
    EXPECT_EQ(ticks, 10);
    // The slide changes at the end of the fade-out, while nothing of it is visible, and the old
    // index is kept in previous.
    EXPECT_EQ(s.current, 1);
    EXPECT_EQ(s.previous, 0);
    ticks = 0;
    while (s.fadingIn) {
        CarouselTick100(s);
        CarouselTick101(s);
        ++ticks;
    }
    // Ten steps of 0.1f sum to 1.00000012 in single precision, seen at the eleventh tick.
    EXPECT_EQ(ticks, 11);
    // This comparison tolerates a few units in the last place, so it holds for 1.0 and for
    // 1.00000012 alike.
    EXPECT_FLOAT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(s.holdTicks, 50u);
}

TEST(Carousel, WrapsAfterTheThirdSlide) {
    CarouselState s;
    // The state is set to the last moment of a fade-out, so a single tick makes the change from
    // index 2 to 0.
    s.current = 2;
    s.fadingOut = true;
    s.alpha = 0.0f;
    CarouselTick101(s);
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(s.previous, 2);
}

TEST(SlowDownload, HintForSomeBytesButLessThanAMebibyte) {
    EXPECT_TRUE(SlowDownloadHint(1000, 0, true));
    // The difference counts, not the total: 1048585 - 10 is one byte short of a mebibyte, and one
    // byte more ends the hint.
    EXPECT_TRUE(SlowDownloadHint(1048575 + 10, 10, true));
    EXPECT_FALSE(SlowDownloadHint(1048576 + 10, 10, true));
    EXPECT_FALSE(SlowDownloadHint(500, 500, true)) << "a full stall never shows it";
    EXPECT_FALSE(SlowDownloadHint(0, 0, true));
    EXPECT_FALSE(SlowDownloadHint(1000, 0, false)) << "installing";
    EXPECT_TRUE(SlowDownloadHint(100, 2000, true)) << "after a reset the count went back";
}

TEST(ProgressBar, FillWidthWithItsSixPixelMinimum) {
    // Zero stays zero and is not raised to the minimum. One percent of 680 is 6.8, cut to 6.
    EXPECT_EQ(ProgressFillWidth(0, 680), 0);
    EXPECT_EQ(ProgressFillWidth(1, 680), 6);
    EXPECT_EQ(ProgressFillWidth(1, 300), 6) << "3 pixels raised to 6";
    EXPECT_EQ(ProgressFillWidth(50, 680), 340);
    EXPECT_EQ(ProgressFillWidth(100, 680), 680);
}

TEST(StatusLine, DotsMegabytesAndPercent) {
    // The counter is a variable because StatusDots can write to it: at 17 it returns three dots
    // and sets it back to 0, which starts the cycle again.
    int ticks = 0;
    EXPECT_EQ(StatusDots(ticks), L".");
    ticks = 8;
    EXPECT_EQ(StatusDots(ticks), L".");
    ticks = 9;
    EXPECT_EQ(StatusDots(ticks), L"..");
    ticks = 16;
    EXPECT_EQ(StatusDots(ticks), L"..");
    ticks = 17;
    EXPECT_EQ(StatusDots(ticks), L"...");
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(MegabyteText(1048575), L"0MB");
    EXPECT_EQ(MegabyteText(1048576 * 3 + 5), L"3MB");
    // 5000 * 1048576 is 5242880000, too large for 32 bits, hence the 64-bit factor.
    EXPECT_EQ(TotalMegabyteText(int64_t{5000} * 1048576), L"/5000MB");
    EXPECT_EQ(PercentText(37), L"37%");
    EXPECT_FALSE(ShowsDownloadFigures(100));
    EXPECT_FALSE(ShowsDownloadFigures(0));
    EXPECT_FALSE(ShowsDownloadFigures(-1));
    EXPECT_TRUE(ShowsDownloadFigures(101));
}

TEST(DownloadFiguresPair, AReaderNeverSeesHalfAnUpdate) {
    DownloadFigures figures;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int64_t i = 1; !stop; ++i) {
            figures.Publish(i * 3, i * 3);  // every published pair has total == downloaded
        }
    });
    // The reads overlap the writer's updates, so a pair mixed from two updates would show as
    // unequal. A read before the first update must find an equal pair too.
    for (int i = 0; i < 100000; ++i) {
        const auto [total, downloaded] = figures.Read();
        ASSERT_EQ(total, downloaded);
    }
    // The writer loops until it sees the flag, so setting it has to come before the join, which
    // would otherwise wait forever.
    stop = true;
    writer.join();
}

}  // namespace
