// Probes that need Windows but change nothing of the system: they run in the test prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "child_process_win32.h"
#include "localization.h"
#include "system_probes.h"
#include "temp_dir.h"

namespace {

using system_test::Child;
using system_test::ChildProgram;
using system_test::Event;
using system_test::Quoted;
using testing_support::TempDir;

TEST(LaunchHidden, StartsTheCommandLineHiddenAndHandsOutTheProcess) {
    TempDir dir;
    const std::wstring report = dir.wide("startup.txt");
    // The command line is kept in a std::wstring because LaunchHidden is handed line.data(), a
    // writable buffer that ends in a null.
    std::wstring line = Quoted(ChildProgram().wstring()) + L" startup " + Quoted(report);
    void* process = nullptr;
    ASSERT_TRUE(LaunchHidden(line.data(), &process));
    ASSERT_NE(process, nullptr);
    Child child(static_cast<HANDLE>(process), nullptr);
    EXPECT_EQ(child.ExitCode(), 7);  // the caller waits on the handle
    std::ifstream in{std::filesystem::path(report)};
    std::string seen;
    std::getline(in, seen);
    // Windows heeds the show value of a start only when the flag for it is set as well, so the
    // child reports both.
    EXPECT_EQ(seen, "usesShowWindow=1 show=" + std::to_string(SW_HIDE));
}

TEST(LaunchHidden, FailsForAProgramThatDoesNotExist) {
    TempDir dir;
    std::wstring line = Quoted(dir.wide("missing.exe")) + L" /verysilent";
    // A value other than null is put in first: if the failed call wrote null to it, the check
    // below would notice.
    void* process = reinterpret_cast<void*>(1);
    EXPECT_FALSE(LaunchHidden(line.data(), &process));
    EXPECT_EQ(process, reinterpret_cast<void*>(1));  // untouched on failure
    EXPECT_FALSE(LaunchHidden(nullptr, &process));
}

TEST(ReadInstallProgress, ReadsWhileThePackageKeepsTheLogOpenForWriting) {
    TempDir dir;
    struct Case {
        const wchar_t* written;  // "|" is CR LF
        int value;
    };
    // Leading blanks are skipped, and a log that is open but still empty reads as 0.
    const Case cases[] = {{L"  57|", 57}, {L"100|", 100}, {L"", 0}};
    for (const auto& c : cases) {
        Event ready, stop;
        Child writer = system_test::Start(
            ChildProgram(), {L"progress", dir.wide("InstallProgress.log"), c.written, ready.name(), stop.name()},
            &stop);
        ASSERT_TRUE(writer);
        // Without this wait the read could run before the writer has opened the log. The writer's
        // handle is passed too, so that a writer that exits early ends the wait.
        ASSERT_TRUE(ready.WaitOrExit(writer.handle())) << "the writer did not open the log";
        EXPECT_EQ(ReadInstallProgress(dir.wide()), c.value) << c.written;
        // The cases share one folder and one log name, so this writer is ended before the next one
        // starts on the same file.
        writer.End();
    }
}

TEST(InstalledFonts, KnownAndUnknownFaces) {
    // The test prefix installs WenQuanYi Micro Hei and maps "Microsoft YaHei" onto it.
    EXPECT_TRUE(IsFontFaceInstalled(L"WenQuanYi Micro Hei"));
    EXPECT_TRUE(IsFontFaceInstalled(L"Microsoft YaHei"));
    EXPECT_FALSE(IsFontFaceInstalled(L"No Such Face 7f3a"));
    // A real Windows face that the prefix lacks: the answer has to come from what is installed.
    EXPECT_FALSE(IsFontFaceInstalled(L"Bahnschrift"));
    EXPECT_FALSE(IsFontFaceInstalled(L""));
    // A GDI face name holds at most 31 characters and its terminating null; this one has 40.
    EXPECT_FALSE(IsFontFaceInstalled(std::wstring(40, L'W')));  // longer than any face name
}

}  // namespace
