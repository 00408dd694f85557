// Segment store: ranges, the split, hand-out and release, merging, writes, finishing, the
// side-file layout and concurrent writers, all on real files in a fresh folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "segment_store_support.h"

namespace {

namespace fs = std::filesystem;
using store_test::body;
using store_test::drain;
using store_test::engine;
using store_test::write_part;
using testing_support::read_all;
using testing_support::TempDir;
using util::byte_range;
using util::engine_error;
using util::segment;
using util::segment_store;

// One pair of ranges with the answers wanted from it. Both ends are inclusive, so {5, 5} is one
// byte, and merged holds {-1, -1} where the pair must not be joined.
struct range_case {
    byte_range a, b;
    bool overlaps, touches;
    byte_range merged;
};

TEST(ByteRange, OverlapTouchAndMergeRules) {
    const range_case cases[] = {
        {{0, 99}, {100, 199}, false, true, {0, 199}},   // neighbours merge
        {{100, 199}, {0, 99}, false, true, {0, 199}},   // in either order
        {{0, 99}, {101, 199}, false, false, {-1, -1}},  // a one-byte gap keeps them apart
        {{0, 50}, {25, 99}, true, true, {0, 99}},       // overlap: smallest start to largest end
        {{10, 20}, {0, 99}, true, true, {0, 99}},       // containment
        {{5, 5}, {6, 6}, false, true, {5, 6}},          // single bytes
        {{5, 5}, {5, 5}, true, true, {5, 5}},
        {{-5, 3}, {0, 10}, true, false, {-1, -1}},  // an invalid range overlaps but touches nothing
        {{20, 10}, {11, 19}, false, false, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.a.start << "," << c.a.end << "] with [" << c.b.start << ","
                                        << c.b.end << "]");
        // The plain comparison of ends also answers for an invalid range: [-5,3] reaches into
        // [0,10] and counts as overlapping. touches is the stricter test, and merge follows it, so
        // that pair yields {-1, -1} and not [-5,10].
        EXPECT_EQ(c.a.overlaps(c.b), c.overlaps);
        EXPECT_EQ(c.a.touches(c.b), c.touches);
        // touches must not depend on which range asks, since finished ranges can arrive in either
        // order.
        EXPECT_EQ(c.a.touches(c.b), c.b.touches(c.a));
        EXPECT_EQ(c.a.merge(c.b), c.merged);
    }
    EXPECT_EQ(byte_range(0, 0).size(), 1);
    // An empty or invalid range has size 0, never a negative or misleading count: plain arithmetic
    // would give 8 for [-2,5].
    EXPECT_EQ(byte_range(3, 2).size(), 0);
    EXPECT_EQ(byte_range(-2, 5).size(), 0);
    EXPECT_FALSE(byte_range().valid());
}

// Two segments with the same start are the same key whatever their end, pos or state. The second
// insert is refused and the first entry stays as it was, so changing a stored segment takes more
// than inserting a new copy over it.
TEST(SegmentSet, KeyedByStartAlone) {
    util::segment_set set;
    set.insert(segment(0, 99, 0, 0));
    EXPECT_FALSE(set.insert(segment(0, 500, 7, 2)).second);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(*set.begin(), segment(0, 99, 0, 0));
}

class StoreTest : public testing::Test {
protected:
    // Declared first because the paths below are built from it, and destroyed last, after the
    // store that may still hold a file open in this folder.
    TempDir dir;
    std::wstring target = dir.wide("package.exe");
    fs::path temp_path = dir.path() / "package.exe.temp";
    fs::path side_path = dir.path() / "package.exe.meta";
    segment_store store;
    std::error_code error;

    // Sizes first, then the file: set_size is refused once the temporary file is open, and open
    // pre-sizes the file from the total. The helper returns void because the ASSERT macros leave
    // by a plain return.
    void open(int64_t total, int64_t block) {
        ASSERT_TRUE(store.set_size(total, block));
        ASSERT_TRUE(store.open(target, error)) << error.message();
    }
};

struct split_case {
    int64_t total, block;
    size_t count;
    // The final segment as take hands it out: pos still at its start and state 1. It is shorter
    // than a block when the total is no multiple of it, for example 262145 bytes in blocks of
    // 262144 leave the single byte [262144,262144].
    segment last;
};

TEST_F(StoreTest, SplitsAtBlockBoundaries) {
    const split_case cases[] = {
        {10000000, 262144, 39, {9961472, 9999999, 9961472, 1}},  // 38 full blocks + 38,528 bytes
        {262144, 262144, 1, {0, 262143, 0, 1}},
        {262145, 262144, 2, {262144, 262144, 262144, 1}},
        {262143, 262144, 1, {0, 262142, 0, 1}},
        {1, 1048576, 1, {0, 0, 0, 1}},
        {5, 1, 5, {4, 4, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " bytes in blocks of " << c.block);
        segment_store s;
        ASSERT_TRUE(s.set_size(c.total, c.block));
        ASSERT_TRUE(s.open(target, error)) << error.message();
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(temp_path)), c.total) << "pre-sized at open";
        std::vector<segment> taken;
        segment seg;
        // Nothing is released here, so the loop ends when no segment is waiting, with the whole
        // file handed out and still in progress.
        while (s.take(seg)) {
            taken.push_back(seg);
        }
        ASSERT_EQ(taken.size(), c.count);
        int64_t next = 0;
        for (const auto& t : taken) {
            EXPECT_EQ(t.start, next) << "handed out in start order, without gaps";
            EXPECT_LE(t.size(), c.block);
            next = t.end + 1;
        }
        // With the no-gap check in the loop, ending exactly at the total proves that the segments
        // cover each byte once.
        EXPECT_EQ(next, c.total);
        EXPECT_EQ(taken.back(), c.last);
        EXPECT_EQ(s.in_progress_segments().size(), c.count);
        EXPECT_TRUE(s.close(false, error));
        // The next case has another total and must start without this one's temporary file. No
        // side file needs removing, as progress was never saved.
        fs::remove(temp_path);
    }
}

// A total of -1 (not announced) and a total of 0 both open with an empty temporary file and give
// workers no range to fetch. A body of unknown size goes through append instead.
TEST_F(StoreTest, NothingToTakeWithoutAnnouncedSize) {
    for (int64_t total : {int64_t{-1}, int64_t{0}}) {
        segment_store s;
        ASSERT_TRUE(s.set_size(total, 1024));
        ASSERT_TRUE(s.open(target, error));
        segment seg;
        EXPECT_FALSE(s.take(seg));
        EXPECT_EQ(fs::file_size(temp_path), 0u);
        EXPECT_TRUE(s.close(false, error));
    }
}

TEST_F(StoreTest, SetSizeIsRefusedOnceWorkStartedOrForEmptyBlocks) {
    segment_store fresh;
    EXPECT_FALSE(fresh.set_size(1000, 0));
    EXPECT_FALSE(fresh.set_size(1000, -5));
    // A refused call leaves the constructed values in place: total -1 and blocks of 1048576, not
    // the 1000 that came with the bad block size.
    EXPECT_EQ(fresh.total_size(), -1);
    EXPECT_EQ(fresh.segment_size(), 1048576);

    open(1000, 100);
    EXPECT_FALSE(store.set_size(2000, 200)) << "temporary file is open";
    segment seg;
    ASSERT_TRUE(store.take(seg));
    ASSERT_TRUE(store.close(false, error));
    // close forgot the bookkeeping, so a new size may be set again.
    EXPECT_TRUE(store.set_size(2000, 200));
}

// Releasing a segment with bytes in it cuts it at pos. Here [0,399] with 150 bytes written becomes
// finished [0,149] and pending [150,399], so the bytes already on disk are not fetched twice.
TEST_F(StoreTest, PartlyWrittenReleaseSplitsIntoPrefixAndTail) {
    open(1000, 400);
    segment first;
    ASSERT_TRUE(store.take(first));
    ASSERT_EQ(first, segment(0, 399, 0, 1));
    EXPECT_EQ(write_part(store, first, 150), 150);
    EXPECT_EQ(first, segment(0, 399, 150, 2));
    // write moves both the caller's segment and the store's own copy. A save made while the worker
    // is still busy depends on the stored one.
    EXPECT_EQ(store.in_progress_segments().begin()->pos, 150) << "the stored copy follows the writes";
    ASSERT_TRUE(store.release(first));

    // A finished prefix carries pos 149, its last byte, while the segment being written had pos
    // 150, the next byte to write.
    EXPECT_EQ(store.finished_segments(), (util::segment_set{segment(0, 149, 149, 3)}));
    segment tail;
    ASSERT_TRUE(store.take(tail));
    EXPECT_EQ(tail, segment(150, 399, 150, 1)) << "a second worker gets only the tail";
    EXPECT_EQ(store.downloaded.load(), 150);
    EXPECT_FALSE(store.release(segment(700, 999, 700, 1))) << "never handed out";
}

// A false from take means only that nothing is waiting now, not that the download is done: a held
// segment may come back later. Callers need is_complete to tell the two apart.
TEST_F(StoreTest, TakeWaitsWhileOthersHoldTheLastSegments) {
    open(300, 100);
    segment a, b, c, d;
    ASSERT_TRUE(store.take(a));
    ASSERT_TRUE(store.take(b));
    ASSERT_TRUE(store.take(c));
    EXPECT_FALSE(store.take(d)) << "nothing waiting, and no fresh split while segments are out";
    ASSERT_TRUE(store.release(b));  // untouched: back to pending whole
    ASSERT_TRUE(store.take(d));
    EXPECT_EQ(d, segment(100, 199, 100, 1));
}

// The 500 bytes are written before the first release, so the order of releases alone decides what
// merges. Segments 0, 1 and 2 join to [0,299], segment 4 stays apart as [400,499], and segment 3
// closes the gap.
TEST_F(StoreTest, FinishedRangesMergeOnlyWhenTheyTouch) {
    open(500, 100);
    std::vector<segment> segs(5);
    for (auto& s : segs) {
        ASSERT_TRUE(store.take(s));
        write_part(store, s, s.size());
    }
    ASSERT_TRUE(store.release(segs[0]));
    ASSERT_TRUE(store.release(segs[2]));
    EXPECT_EQ(store.finished_segments().size(), 2u) << "[0,99] and [200,299] have a gap";
    // Completeness rests on the finished ranges and not on the byte count, which has already
    // reached 500 here.
    EXPECT_FALSE(store.is_complete());
    ASSERT_TRUE(store.release(segs[1]));
    ASSERT_TRUE(store.release(segs[4]));
    EXPECT_EQ(store.render_finished(), "[00000000, 0000012b]\n[00000190, 000001f3]\n");
    ASSERT_TRUE(store.release(segs[3]));
    const auto finished = store.finished_segments();
    ASSERT_EQ(finished.size(), 1u);
    // Only the range is compared; the cast drops the pos and state of the merged segment.
    EXPECT_EQ(static_cast<byte_range>(*finished.begin()), byte_range(0, 499));
    EXPECT_TRUE(store.is_complete());
}

// Each case breaks one rule of write: the segment must be handed out (state 1 or 2), its range
// valid, pos inside it, and the length no more than what is left from pos. A refusal must leave
// the caller's segment and the file untouched.
TEST_F(StoreTest, InvalidWritesAreRefusedAndWriteNothing) {
    open(200, 100);
    segment seg;
    ASSERT_TRUE(store.take(seg));
    // Longer than the largest length tried, 101, so a check that let a case through would still
    // read within the buffer.
    const std::string bytes(150, 'x');
    struct write_case {
        const char* what;
        segment seg;
        int64_t length;
    };
    const write_case cases[] = {
        {"queued segment", segment(0, 99, 0, 0), 10},    {"written segment", segment(0, 99, 0, 3), 10},
        {"invalid range", segment(50, 10, 50, 1), 10},   {"past the segment's end", segment(0, 99, 0, 1), 101},
        {"pos past the end", segment(0, 99, 100, 2), 1}, {"pos before the start", segment(100, 199, 99, 1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        segment s = c.seg;
        EXPECT_FALSE(store.write(s, bytes.data(), c.length, error));
        EXPECT_EQ(error, engine(engine_error::failed));
        EXPECT_EQ(s, c.seg);
    }
    EXPECT_TRUE(store.write(seg, bytes.data(), 0, error)) << "nothing to write is success";
    // An empty write does not count as a start: the state stays 1 and does not become 2.
    EXPECT_EQ(seg.state, 1);
    EXPECT_EQ(store.downloaded.load(), 0);
    EXPECT_EQ(read_all(temp_path), std::string(200, '\0'));
}

// A closed file gives file_error, whereas a bad segment gives failed, so callers can tell a lost
// file from a wrong argument.
TEST_F(StoreTest, WriteToClosedFileIsAFileError) {
    open(200, 100);
    segment seg;
    ASSERT_TRUE(store.take(seg));
    ASSERT_TRUE(store.close(false, error));
    EXPECT_FALSE(store.write(seg, "abc", 3, error));
    EXPECT_EQ(error, engine(engine_error::file_error));
    EXPECT_EQ(seg.pos, 0) << "segment unchanged";
    EXPECT_FALSE(store.append("abc", 3, error));
    EXPECT_EQ(error, engine(engine_error::file_error));
    EXPECT_FALSE(store.save_progress(error)) << "closed: nothing to save";
}

TEST_F(StoreTest, FinishingMovesTheCompleteFileToTheTarget) {
    open(1000, 300);
    // Segments out of order and in pieces, as several workers would deliver them.
    segment a, b;
    ASSERT_TRUE(store.take(a));
    ASSERT_TRUE(store.take(b));
    write_part(store, b, 120);
    // write_part clamps the length to the segment, so this asks for 1000 but writes the 180 bytes
    // left of [300,599].
    write_part(store, b, 1000);
    write_part(store, a, 7);
    ASSERT_TRUE(store.release(b));
    // Only 7 bytes of [0,299] were written, so this queues the tail [7,299], which drain then
    // fetches with [600,899] and [900,999].
    ASSERT_TRUE(store.release(a));
    drain(store);
    ASSERT_TRUE(store.save_progress(error)) << error.message();
    ASSERT_TRUE(fs::exists(side_path));
    EXPECT_TRUE(store.is_complete());
    EXPECT_EQ(store.downloaded.load(), 1000);

    ASSERT_TRUE(store.close(true, error)) << error.message();
    EXPECT_EQ(read_all(dir.path() / "package.exe"), body(0, 1000));
    EXPECT_FALSE(fs::exists(temp_path));
    EXPECT_FALSE(fs::exists(side_path));
    EXPECT_FALSE(fs::exists(dir.path() / "package.exe.meta.temp"));
    // Back to its constructed state, ready for another file.
    EXPECT_EQ(store.total_size(), -1);
    EXPECT_EQ(store.segment_size(), 1048576);
    EXPECT_EQ(store.downloaded.load(), 0);
    EXPECT_TRUE(store.finished_segments().empty());
}

// A finishing close that is refused differs from close(false): it closes the file but keeps the
// ranges, here [0,299] finished and three segments pending, and it deletes neither file on disk.
TEST_F(StoreTest, IncompleteFileIsNeverMovedAndKeepsItsBookkeeping) {
    open(1000, 300);
    segment seg;
    ASSERT_TRUE(store.take(seg));
    write_part(store, seg, seg.size());
    ASSERT_TRUE(store.release(seg));
    ASSERT_TRUE(store.save_progress(error));

    EXPECT_FALSE(store.close(true, error));
    EXPECT_EQ(error, engine(engine_error::failed));
    EXPECT_FALSE(fs::exists(dir.path() / "package.exe"));
    EXPECT_FALSE(store.is_open()) << "the temporary file is closed all the same";
    EXPECT_TRUE(fs::exists(temp_path));
    EXPECT_TRUE(fs::exists(side_path));
    EXPECT_EQ(store.render_finished(), "[00000000, 0000012b]\n");
    EXPECT_EQ(store.pending_segments().size(), 3u);
}

// The move must not replace a file that is already there. The complete download stays in the
// temporary file, so nothing fetched is lost.
TEST_F(StoreTest, FinishingOntoAnExistingTargetFailsAndKeepsBoth) {
    dir.write("package.exe", "older");
    open(10, 10);
    drain(store);
    EXPECT_FALSE(store.close(true, error));
    EXPECT_EQ(error, engine(engine_error::file_error)) << "already exists (183)";
    EXPECT_EQ(read_all(dir.path() / "package.exe"), "older");
    EXPECT_EQ(read_all(temp_path), body(0, 10));
}

// With no total to check against, a finishing close accepts what was appended, without segments
// and without mark_appended_complete. The pieces are 1700, 1700 and 1600 bytes.
TEST_F(StoreTest, AppendedBodyOfUnknownSizeBecomesTheTarget) {
    dir.write("package.exe.temp", "left over from an earlier download");
    open(-1, 1048576);
    EXPECT_EQ(fs::file_size(temp_path), 0u) << "leftover of unknown size starts empty";
    const std::string all = body(0, 5000);
    for (size_t at = 0; at < all.size(); at += 1700) {
        const auto piece = all.substr(at, 1700);
        ASSERT_TRUE(store.append(piece.data(), static_cast<int64_t>(piece.size()), error));
    }
    EXPECT_TRUE(store.append(nullptr, 0, error));
    EXPECT_EQ(store.downloaded.load(), 5000);
    ASSERT_TRUE(store.close(true, error)) << error.message();
    EXPECT_EQ(read_all(dir.path() / "package.exe"), all);
}

// When the size is known, appended bytes do not become finished ranges by themselves.
// mark_appended_complete has to turn the full count into one before a finishing close will move
// the file.
TEST_F(StoreTest, AppendedBodyOfKnownSizeNeedsEveryByte) {
    open(3000, 1048576);
    const std::string all = body(0, 3000);
    ASSERT_TRUE(store.append(all.data(), 1000, error));
    EXPECT_FALSE(store.mark_appended_complete()) << "only 1000 of 3000 bytes";
    // A dropped stream starts again from the first byte without a second copy behind the first.
    ASSERT_TRUE(store.rewind(error));
    EXPECT_EQ(store.downloaded.load(), 0);
    // rewind resets the write position and the count but keeps the pre-sized length, so the next
    // append overwrites from offset 0.
    EXPECT_EQ(fs::file_size(temp_path), 3000u);
    ASSERT_TRUE(store.append(all.data(), 3000, error));
    EXPECT_FALSE(store.close(true, error)) << "no range bookkeeping yet";
    EXPECT_EQ(error, engine(engine_error::failed));

    // This store opens over the full-size temporary file of the refused close, with no side file
    // beside it, and so starts from nothing recorded.
    segment_store again;
    ASSERT_TRUE(again.set_size(3000, 1048576));
    ASSERT_TRUE(again.open(target, error));
    ASSERT_TRUE(again.rewind(error));
    ASSERT_TRUE(again.append(all.data(), 3000, error));
    ASSERT_TRUE(again.mark_appended_complete());
    ASSERT_TRUE(again.close(true, error)) << error.message();
    EXPECT_EQ(read_all(dir.path() / "package.exe"), all);
}

TEST_F(StoreTest, SideFileHasThePackedLittleEndianLayout) {
    using namespace store_test;
    open(1000, 300);
    segment a, b, c;
    ASSERT_TRUE(store.take(a));  // [0,299]: partly written and released
    ASSERT_TRUE(store.take(b));  // [300,599]: still being written
    ASSERT_TRUE(store.take(c));  // [600,899]: fully written and released
    write_part(store, a, 100);
    write_part(store, b, 20);
    write_part(store, c, 300);
    ASSERT_TRUE(store.release(a));
    ASSERT_TRUE(store.release(c));
    ASSERT_TRUE(store.save_progress(error)) << error.message();

    // The count 420 is 100 + 20 + 300 and includes the segment still being written. Pending
    // records have pos 0 and state 0 even when they start later. A finished pos is the last byte
    // for a released prefix (99) but one past the end for a segment written whole (900).
    const std::string expected = side_file(300, 1000, 420, {{300, 599, 320, 2}}, {{0, 99, 99, 3}, {600, 899, 900, 3}},
                                           {{100, 299, 0, 0}, {900, 999, 0, 0}});
    // The fixed part is three 8-byte numbers and three 4-byte counts, 36 bytes; each of the five
    // records is three 8-byte numbers and a 4-byte state, 28 bytes.
    EXPECT_EQ(expected.size(), 36u + 28u * 5u);
    EXPECT_EQ(read_all(side_path), expected);
    EXPECT_FALSE(fs::exists(dir.path() / "package.exe.meta.temp")) << "staging file moved into place";

    // A second save replaces the file whole.
    ASSERT_TRUE(store.release(b));
    // Releasing b turned its in-progress record into finished [300,319] and pending [320,599]. The
    // count stays 420, as no byte was written in between.
    ASSERT_TRUE(store.save_progress(error));
    EXPECT_EQ(read_all(side_path),
              side_file(300, 1000, 420, {}, {{0, 99, 99, 3}, {300, 319, 319, 3}, {600, 899, 900, 3}},
                        {{100, 299, 0, 0}, {320, 599, 0, 0}, {900, 999, 0, 0}}));
}

TEST_F(StoreTest, OpenCreatesMissingFoldersAndReportsImpossibleOnes) {
    const std::wstring nested = dir.wide("a/b/c/package.exe");
    ASSERT_TRUE(store.set_size(10, 10));
    ASSERT_TRUE(store.open(nested, error)) << error.message();
    EXPECT_TRUE(fs::exists(dir.path() / "a/b/c/package.exe.temp"));
    ASSERT_TRUE(store.close(false, error));

    dir.write("plain-file", "x");
    segment_store blocked;
    ASSERT_TRUE(blocked.set_size(10, 10));
    EXPECT_FALSE(blocked.open(dir.wide("plain-file/sub/package.exe"), error));
    EXPECT_TRUE(error) << "a file stands where a folder should be";
    EXPECT_FALSE(blocked.is_open());

    segment_store twice;
    ASSERT_TRUE(twice.set_size(10, 10));
    ASSERT_TRUE(twice.open(target, error));
    // An open store refuses a second open, even of the same target.
    EXPECT_FALSE(twice.open(target, error));
    EXPECT_EQ(error, engine(engine_error::failed));
}

// Several workers take, write in pieces, sometimes give a segment back half done, while the
// downloader's thread saves progress and polls; the result must be the exact body.
TEST_F(StoreTest, ConcurrentWritersProduceTheExactFile) {
    constexpr int64_t total = 3 * 1048576 + 12345;
    open(total, 65536);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&, w] {
            segment seg;
            int round = 0;
            for (;;) {
                // A worker may not leave just because nothing is waiting: another may still give
                // back the tail of its segment, and someone has to take it.
                if (!store.take(seg)) {
                    if (store.is_complete()) {
                        return;
                    }
                    std::this_thread::yield();
                    continue;
                }
                // Every third segment of a worker stops after a piece, as a dropped connection would.
                const bool give_up = (++round + w) % 3 == 0;
                while (seg.pos <= seg.end) {
                    write_part(store, seg, 10000);
                    if (give_up) {
                        break;
                    }
                }
                EXPECT_TRUE(store.release(seg));
            }
        });
    }
    std::thread saver([&] {
        // The saver has its own error code, because sharing the fixture's between threads would be
        // a data race.
        std::error_code e;
        while (!stop) {
            EXPECT_TRUE(store.save_progress(e)) << e.message();
            const int64_t seen = store.downloaded.load();
            EXPECT_GE(seen, 0);
            EXPECT_LE(seen, total);
            std::this_thread::yield();
        }
    });
    for (auto& t : workers) {
        t.join();
    }
    // The saver must be stopped and joined before the close below, since save_progress fails on a
    // closed store and its check would then fail the test.
    stop = true;
    saver.join();
    EXPECT_TRUE(store.is_complete());
    EXPECT_EQ(store.downloaded.load(), total) << "no addition lost";
    ASSERT_TRUE(store.close(true, error)) << error.message();
    EXPECT_EQ(read_all(dir.path() / "package.exe"), body(0, total));
}

}  // namespace
