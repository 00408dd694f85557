// Resuming from what an earlier run left on disk: the temporary file and the progress side
// file, intact, stale, damaged or missing. Whatever is found, the finished target is the
// exact body and only bytes that were not recorded as written are fetched again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "segment_store_support.h"

namespace {

namespace fs = std::filesystem;
using store_test::body;
using store_test::drain;
using store_test::engine;
using store_test::side_file;
using store_test::write_part;
using testing_support::read_all;
using testing_support::TempDir;
using util::engine_error;
using util::segment;
using util::segment_store;

constexpr int64_t kTotal = 10000;
constexpr int64_t kBlock = 1024;

class ResumeTest : public testing::Test {
protected:
    TempDir dir;
    std::wstring target = dir.wide("package.exe");
    fs::path temp_path = dir.path() / "package.exe.temp";
    fs::path side_path = dir.path() / "package.exe.meta";
    fs::path staging_path = dir.path() / "package.exe.meta.temp";
    std::error_code error;

    // An interrupted first run: segments 0, 2 and 3 written, segment 1 given back after 300
    // bytes, segment 4 still being written (500 bytes) when progress was saved; then 200
    // more bytes of segment 4 and the whole of segment 5 arrive but are never saved.
    void interrupted_run() {
        segment_store store;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error)) << error.message();
        segment s[6];
        for (auto& seg : s) {
            ASSERT_TRUE(store.take(seg));
        }
        for (int i : {0, 2, 3}) {
            write_part(store, s[i], kBlock);
            ASSERT_TRUE(store.release(s[i]));
        }
        write_part(store, s[1], 300);
        ASSERT_TRUE(store.release(s[1]));
        write_part(store, s[4], 500);
        ASSERT_TRUE(store.save_progress(error)) << error.message();
        write_part(store, s[4], 200);
        write_part(store, s[5], kBlock);
        ASSERT_TRUE(store.release(s[5]));
        // Leaving without a finishing close is what a killed process leaves behind: the
        // unfinished close saves nothing.
        ASSERT_TRUE(store.close(false, error));
        ASSERT_TRUE(fs::exists(temp_path));
        ASSERT_TRUE(fs::exists(side_path));
    }

    // Opens a store over what is on disk and completes the download; returns the bytes
    // written by this second run.
    int64_t resume(int64_t block, int64_t* downloaded_at_open = nullptr) {
        segment_store store;
        EXPECT_TRUE(store.set_size(kTotal, block));
        EXPECT_TRUE(store.open(target, error)) << error.message();
        if (downloaded_at_open != nullptr) {
            *downloaded_at_open = store.downloaded.load();
        }
        const int64_t written = drain(store);
        EXPECT_TRUE(store.is_complete());
        EXPECT_EQ(store.downloaded.load(), kTotal);
        EXPECT_TRUE(store.close(true, error)) << error.message();
        EXPECT_EQ(read_all(dir.path() / "package.exe"), body(0, kTotal)) << "target is the exact body";
        EXPECT_FALSE(fs::exists(temp_path));
        EXPECT_FALSE(fs::exists(side_path));
        return written;
    }

    void put_side_file(const std::string& bytes) { dir.write("package.exe.meta", bytes); }
    void put_full_size_temp() { dir.write("package.exe.temp", std::string(static_cast<size_t>(kTotal), 'z')); }
};

TEST_F(ResumeTest, SameBlockSizeFetchesOnlyWhatWasNotRecorded) {
    interrupted_run();
    int64_t at_open = -1;
    const int64_t written = resume(kBlock, &at_open);
    // Saved: 3 whole blocks + 300 bytes finished; segment 4's 500 bytes do not count any
    // more because that whole segment is fetched again.
    EXPECT_EQ(at_open, 3 * kBlock + 300);
    EXPECT_EQ(written, kTotal - at_open);
}

TEST_F(ResumeTest, InProgressRecordIsFetchedAgainWhole) {
    interrupted_run();
    segment_store store;
    ASSERT_TRUE(store.set_size(kTotal, kBlock));
    ASSERT_TRUE(store.open(target, error));
    EXPECT_TRUE(store.in_progress_segments().empty());
    const auto pending = store.pending_segments();
    EXPECT_EQ(pending.count(segment(4 * kBlock, 5 * kBlock - 1)), 1u);
    EXPECT_EQ(pending.find(segment(4 * kBlock, 0))->end, 5 * kBlock - 1) << "whole, not from its pos";
    EXPECT_EQ(pending.begin()->start, 300 + kBlock) << "tail of the segment given back half done";
    EXPECT_EQ(store.render_finished(), "[00000000, 0000052b]\n[00000800, 00000fff]\n");
}

TEST_F(ResumeTest, ChangedBlockSizeIgnoresTheSideFileAndRefills) {
    interrupted_run();
    int64_t at_open = -1;
    EXPECT_EQ(resume(4096, &at_open), kTotal);
    EXPECT_EQ(at_open, 0);
}

TEST_F(ResumeTest, ChangedTotalResizesAndRefills) {
    interrupted_run();
    {
        // The first run thought the file was bigger.
        std::fstream grow(temp_path, std::ios::in | std::ios::out | std::ios::binary);
        grow.seekp(kTotal + 4999);
        grow.put('q');
    }
    int64_t at_open = -1;
    EXPECT_EQ(resume(kBlock, &at_open), kTotal);
    EXPECT_EQ(at_open, 0);
}

TEST_F(ResumeTest, WrongSizeTemporaryFileIsResizedAndItsSideFileDeleted) {
    interrupted_run();
    fs::resize_file(temp_path, 77);
    segment_store store;
    ASSERT_TRUE(store.set_size(kTotal, kBlock));
    ASSERT_TRUE(store.open(target, error)) << error.message();
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(temp_path)), kTotal);
    EXPECT_FALSE(fs::exists(side_path));
    EXPECT_EQ(store.downloaded.load(), 0);
    EXPECT_TRUE(store.finished_segments().empty());
    ASSERT_TRUE(store.close(false, error));
    EXPECT_EQ(resume(kBlock), kTotal);
}

TEST_F(ResumeTest, FullSizeTemporaryFileWithoutSideFileStartsAfresh) {
    // A run killed before its first save leaves exactly this; failing on it would fail every
    // later attempt as well.
    put_full_size_temp();
    EXPECT_EQ(resume(kBlock), kTotal);
}

TEST_F(ResumeTest, StagingFileStandsInForAMissingSideFile) {
    // Killed between deleting the old side file and moving the new one into its place.
    interrupted_run();
    fs::rename(side_path, staging_path);
    int64_t at_open = -1;
    const int64_t written = resume(kBlock, &at_open);
    EXPECT_EQ(at_open, 3 * kBlock + 300);
    EXPECT_EQ(written, kTotal - at_open);
    EXPECT_FALSE(fs::exists(staging_path));
}

TEST_F(ResumeTest, StagingFileOfAResizedTemporaryFileIsNotTrusted) {
    interrupted_run();
    fs::rename(side_path, staging_path);
    fs::resize_file(temp_path, 77);
    {
        // Resized and then killed before its first save.
        segment_store store;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error));
        ASSERT_TRUE(store.close(false, error));
    }
    EXPECT_FALSE(fs::exists(staging_path));
    int64_t at_open = -1;
    EXPECT_EQ(resume(kBlock, &at_open), kTotal);
    EXPECT_EQ(at_open, 0);
}

TEST_F(ResumeTest, TruncatedSideFileIsNotAdoptedButKept) {
    interrupted_run();
    const std::string saved = read_all(side_path);
    // Every cut through the header, the counts and the records.
    for (size_t keep = 0; keep < saved.size(); keep += 5) {
        SCOPED_TRACE(testing::Message() << "side file cut to " << keep << " of " << saved.size() << " bytes");
        put_side_file(saved.substr(0, keep));
        segment_store store;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error)) << error.message();
        EXPECT_EQ(store.downloaded.load(), 0);
        EXPECT_TRUE(store.finished_segments().empty());
        EXPECT_TRUE(store.pending_segments().empty());
        ASSERT_TRUE(store.close(false, error));
        EXPECT_EQ(read_all(side_path), saved.substr(0, keep)) << "left until the next save replaces it";
    }
    put_side_file(saved);
    int64_t at_open = -1;
    resume(kBlock, &at_open);
    EXPECT_EQ(at_open, 3 * kBlock + 300) << "the intact file still resumes";
}

struct damage_case {
    const char* what;
    std::string side;
};

TEST_F(ResumeTest, DamagedSideFilesAreIgnoredAndTheFileRefilled) {
    const int64_t T = kTotal;
    const damage_case cases[] = {
        {"records short of the total", side_file(kBlock, T, 0, {}, {{0, 1023, 1024, 3}}, {{1024, 8999, 0, 0}})},
        {"records beyond the total", side_file(kBlock, T, 0, {}, {{0, 9999, 0, 3}}, {{10000, 10100, 0, 0}})},
        {"overlap that still adds up", side_file(kBlock, T, 0, {}, {{0, 4999, 0, 3}}, {{0, 4999, 0, 0}})},
        {"hole filled past the end",
         side_file(kBlock, T, 0, {}, {{0, 4999, 0, 3}}, {{5000, 5099, 0, 0}, {10000, 14899, 0, 0}})},
        {"negative offsets", side_file(kBlock, T, 0, {}, {{-100, 99, 0, 3}}, {{100, 9899, 0, 0}})},
        {"in-progress record overlapping a finished one",
         side_file(kBlock, T, 0, {{0, 1023, 5, 2}}, {{0, 9999, 0, 3}}, {})},
        {"count larger than the file",
         side_file(kBlock, T, 0, {}, {}, {}).replace(32, 4, store_test::le32(0xFFFFFFFFu))},
        {"another total", side_file(kBlock, T + 1, 0, {}, {}, {{0, 10000, 0, 0}})},
        {"another block size", side_file(2 * kBlock, T, 0, {}, {{0, 9999, 0, 3}}, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir.path() / "package.exe");  // the previous case's result
        put_full_size_temp();
        put_side_file(c.side);
        segment_store store;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error)) << error.message();
        EXPECT_EQ(store.downloaded.load(), 0);
        EXPECT_TRUE(store.finished_segments().empty());
        EXPECT_FALSE(store.is_complete()) << "a side file never declares unwritten bytes done";
        ASSERT_TRUE(store.close(false, error));
        EXPECT_EQ(resume(kBlock), kTotal);
    }
}

TEST_F(ResumeTest, CompleteSideFileOverZerosIsTrustedAsWritten) {
    // The store cannot read the bytes themselves: a matching side file is believed, and the
    // package's digest check is what catches a temporary file changed behind its back.
    put_full_size_temp();
    put_side_file(side_file(kBlock, kTotal, kTotal, {}, {{0, kTotal - 1, kTotal, 3}}, {}));
    segment_store store;
    ASSERT_TRUE(store.set_size(kTotal, kBlock));
    ASSERT_TRUE(store.open(target, error));
    EXPECT_TRUE(store.is_complete());
    EXPECT_EQ(store.downloaded.load(), kTotal);
}

TEST_F(ResumeTest, SavedCountThatDisagreesWithTheRecordsIsRecounted) {
    put_full_size_temp();
    for (int64_t saved : {int64_t{-5}, int64_t{0}, kTotal + 1, int64_t{1} << 40}) {
        SCOPED_TRACE(saved);
        put_side_file(
            side_file(kBlock, kTotal, saved, {{2048, 3071, 2148, 2}}, {{0, 2047, 2048, 3}}, {{3072, 9999, 0, 0}}));
        segment_store store;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error));
        EXPECT_EQ(store.downloaded.load(), 2048);
        ASSERT_TRUE(store.close(false, error));
    }
}

TEST_F(ResumeTest, UnreadableSideFileIsNotAdopted) {
    put_full_size_temp();
    fs::create_directories(side_path / "x");  // a folder where the side file should be
    segment_store store;
    ASSERT_TRUE(store.set_size(kTotal, kBlock));
    ASSERT_TRUE(store.open(target, error)) << error.message();
    EXPECT_TRUE(store.finished_segments().empty());
    ASSERT_TRUE(store.close(false, error));
    fs::remove_all(side_path);
    EXPECT_EQ(resume(kBlock), kTotal);
}

TEST_F(ResumeTest, SecondResumeAfterAnotherInterruption) {
    interrupted_run();
    {
        segment_store store;
        ASSERT_TRUE(store.set_size(kTotal, kBlock));
        ASSERT_TRUE(store.open(target, error));
        segment seg;
        ASSERT_TRUE(store.take(seg));
        write_part(store, seg, 100);
        ASSERT_TRUE(store.release(seg));
        ASSERT_TRUE(store.save_progress(error));
        ASSERT_TRUE(store.close(false, error));
    }
    int64_t at_open = -1;
    const int64_t written = resume(kBlock, &at_open);
    EXPECT_EQ(at_open, 3 * kBlock + 400);
    EXPECT_EQ(written, kTotal - at_open);
}

}  // namespace
