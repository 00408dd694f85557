/*
 * Builds cache images byte by byte, feeds them to the cache reader and writer, and compares what
 * comes back with what went in. Helpers make whole frames, bare length fields and numbered
 * records, so a test can tear a file at a chosen byte and name the survivors by number. Load keeps
 * frames in the file object, where TakeBatch, PutBack and Finish share one read position; ReadAll,
 * ReadChunk and ReadAllBatches are given the path instead. These readers differ in how they treat
 * a damaged length field, and several tests pin down exactly that difference.
 */
#include "cache_file.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "record.h"
#include "temp_dir.h"

namespace {

using testing_support::read_all;
using testing_support::TempDir;

// The length field is little-endian and counts its own four bytes: the 8 characters of {"k":1} and
// its newline give 12, stored as 0c 00 00 00. Only the text after the field is transformed, so the
// length stays readable. Expected bytes made here pass through the same CMyEncrypt as the
// writer's, so they cannot show a change in the transform itself.
std::string Frame(const std::string& text) {
    CMyEncrypt e;
    std::string f(4 + text.size(), '\0');
    const uint32_t n = static_cast<uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) {
        f[i] = static_cast<char>(n >> (8 * i));
    }
    e.Transform(text.data(), text.size(), &f[4]);
    return f;
}

// A length field with nothing behind it, for values such as 0 to 3 that Frame cannot produce,
// since its smallest length is 4.
std::string RawLength(uint32_t n) {
    std::string f(4, '\0');
    for (int i = 0; i < 4; ++i) {
        f[i] = static_cast<char>(n >> (8 * i));
    }
    return f;
}

// Takes two digits per byte; the i + 1 bound leaves out an odd last digit instead of reading past
// the end.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string Rec(int k) {
    return "{\"k\":" + std::to_string(k) + "}\n";
}

// Anything that is not an object with an integer "k" becomes -1, so a stray value shows up in the
// comparison instead of vanishing. isObject must come first, because JsonCpp treats a lookup by
// name in an array or a number as an error.
std::vector<int> Keys(const Json::Value& records) {
    std::vector<int> keys;
    for (const Json::Value& r : records) {
        keys.push_back(r.isObject() && r["k"].isInt() ? r["k"].asInt() : -1);
    }
    return keys;
}

// gtest builds a new fixture for each test, so no test sees another's cache or read position. Path
// names the file without creating it, which the first-append tests rely on.
class CacheFile : public ::testing::Test {
protected:
    std::string Write(const std::string& content) {
        const auto p = dir.write("cache.dat", content);
        return p.string();
    }
    std::string Path() const { return (dir.path() / "cache.dat").string(); }

    TempDir dir;
    CAnalyticsFile file;
};

TEST_F(CacheFile, FirstAppendCreatesOneFrameOfTheScrambledCompactText) {
    Json::Value record(Json::objectValue);
    record["l"] = 6;
    record["u"] = "dev_id_x";
    ASSERT_TRUE(file.AppendRecord(Path(), record));
    const std::string text = CompactJson(record);
    const std::string bytes = read_all(Path());
    ASSERT_EQ(bytes.size(), text.size() + 4);
    EXPECT_EQ(ReadFrameLength(reinterpret_cast<const unsigned char*>(bytes.data())), text.size() + 4);
    EXPECT_EQ(bytes, Frame(text));

    // The text already ends in its newline and is framed as given, behind the first frame and
    // without touching it.
    ASSERT_TRUE(file.AppendTextRecord(Path(), "{\"k\":1}\n"));
    EXPECT_EQ(read_all(Path()), Frame(text) + Frame("{\"k\":1}\n"));
}

// Bytes computed by tests/analytics/scrambler_vectors.py from the written frame format.
TEST_F(CacheFile, AppendWritesTheKnownAnswerFrame) {
    // The expected bytes are literals, not the output of Frame, so a change in the transform fails
    // here even if writer and reader still agree with each other.
    Json::Value record(Json::objectValue);
    record["l"] = 6;
    record["n"] = 8;
    record["u"] = "dev_id_x";
    ASSERT_TRUE(file.AppendRecord(Path(), record));
    ASSERT_TRUE(file.AppendTextRecord(Path(), "{\"k\":1}\n"));
    // 0x21 is 33: the 4-byte field plus 29 characters of compact JSON with its newline. The second
    // frame starts at 0c, which is 12 for 8 characters.
    EXPECT_EQ(read_all(Path()), FromHex("2100000011174d480f1746174f480f19461754480f030e5057355c45354d03173f"
                                        "0c00000011174a480f10173f"));
}

TEST_F(CacheFile, ANestingTooDeepForTheReaderIsSkippedAndItsNeighboursKept) {
    // Deeper than the JSON reader's limit: the frame is not a record, the others are.
    const std::string deep = Frame(std::string(1500, '[') + "\n");
    Write(Frame(Rec(1)) + deep + Frame(Rec(2)));
    const std::vector<int> expected = {1, 2};

    ASSERT_TRUE(file.Load(Path()));
    Json::Value batch;
    int count = 10;
    ASSERT_TRUE(file.TakeBatch(batch, count));
    // The count is of frames consumed, not of records delivered: three are taken, two become
    // records and one is counted as unreadable.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Keys(batch), expected);
    EXPECT_EQ(file.unreadable_count(), 1u);

    // Loading again starts from the first frame, so the frames already taken can be taken a second
    // time by the other method.
    ASSERT_TRUE(file.Load(Path()));
    Json::Value withDevice;
    count = 10;
    ASSERT_TRUE(file.TakeBatchWithDeviceId(withDevice, count, "dev_id_new"));
    EXPECT_EQ(Keys(withDevice), expected);

    Json::Value all;
    ASSERT_TRUE(file.ReadAll(Path(), all));
    EXPECT_EQ(Keys(all), expected);
    std::vector<Json::Value> batches;
    ASSERT_TRUE(file.ReadAllBatches(Path(), batches));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(Keys(batches[0]), expected);
    EXPECT_TRUE(ParseJsonText(std::string(5000, '{')).isNull());
}

TEST_F(CacheFile, AWriterKilledAtAnyByteOfAnAppendLosesOnlyThatRecord) {
    // A torn second frame, cut at every offset, then three more appends.
    const std::string torn = Frame("{\"k\":2,\"pad\":\"" + std::string(40, 'p') + "\"}\n");
    // The torn frame is 61 bytes, so the cuts run from 1 to 60. Cuts of 1 to 3 leave only part of
    // the length field, 4 leaves the field without text, and the rest leave part of the text.
    for (size_t cut = 1; cut < torn.size(); ++cut) {
        Write(Frame(Rec(1)) + torn.substr(0, cut));
        for (int k = 3; k <= 5; ++k) {
            ASSERT_TRUE(file.AppendTextRecord(Path(), Rec(k).c_str()));
        }
        ASSERT_TRUE(file.Load(Path()));
        Json::Value batch;
        int count = 100;
        ASSERT_TRUE(file.TakeBatch(batch, count)) << cut;
        EXPECT_EQ(Keys(batch), (std::vector<int>{1, 3, 4, 5})) << "cut at " << cut;
        // Comparing the raw bytes shows that the torn tail was removed by the append, not just
        // skipped by the reader.
        EXPECT_EQ(read_all(Path()), Frame(Rec(1)) + Frame(Rec(3)) + Frame(Rec(4)) + Frame(Rec(5))) << cut;
    }
}

TEST_F(CacheFile, AppendToAFolderThatDoesNotExistFailsAndCreatesNothing) {
    const std::string path = (dir.path() / "missing" / "cache.dat").string();
    // The append creates the file but not its parent folder.
    EXPECT_FALSE(file.AppendTextRecord(path, "{}\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST_F(CacheFile, TruncatedLastFrameIsIgnoredByEveryReader) {
    const std::string last = Frame(Rec(3));
    // The last frame announces 12 bytes and has 10.
    Write(Frame(Rec(1)) + Frame(Rec(2)) + last.substr(0, last.size() - 2));

    ASSERT_TRUE(file.Load(Path()));
    EXPECT_EQ(file.frame_count(), 2u);
    Json::Value all;
    ASSERT_TRUE(file.ReadAll(Path(), all));
    EXPECT_EQ(Keys(all), (std::vector<int>{1, 2}));
    std::vector<Json::Value> batches;
    ASSERT_TRUE(file.ReadAllBatches(Path(), batches));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(Keys(batches[0]), (std::vector<int>{1, 2}));
}

TEST_F(CacheFile, ZeroLengthFieldEndsImageAndChunkButIsSteppedOverByReadAll) {
    // ReadAllChunks steps over the empty field and the four bytes after it.
    Write(Frame(Rec(1)) + RawLength(0) + "pad!" + Frame(Rec(2)));

    ASSERT_TRUE(file.Load(Path()));
    EXPECT_EQ(file.frame_count(), 1u);

    std::vector<std::string> texts;
    uint64_t offset = 0;
    ASSERT_TRUE(file.ReadChunk(Path(), texts, offset));
    EXPECT_EQ(texts, (std::vector<std::string>{Rec(1)}));
    // The offset stops at 12, the start of the empty field. A second call succeeds with no texts
    // and cannot get past it, so a loop over ReadChunk must also end when nothing is delivered.
    EXPECT_EQ(offset, Frame(Rec(1)).size());
    texts.clear();
    ASSERT_TRUE(file.ReadChunk(Path(), texts, offset));
    EXPECT_TRUE(texts.empty()) << "stuck at the empty field";

    Json::Value all;
    ASSERT_TRUE(file.ReadAll(Path(), all));
    EXPECT_EQ(Keys(all), (std::vector<int>{1, 2}));
}

// The writer cuts only a frame that runs past the end of the file: what the whole-file reader
// delivers behind an empty length field stays, and so does the empty field a reader steps over.
TEST_F(CacheFile, AnAppendKeepsTheFramesBehindAnEmptyLengthField) {
    // Each case gives the file before the append, the bytes that must survive it and the keys
    // ReadAll then finds. The step over an empty field is 8 bytes: with "pad!" behind it the field
    // fits and stays, with "pa" only 6 bytes are there and it is cut.
    const struct {
        std::string before;
        std::string kept;
        std::vector<int> read;
    } cases[] = {
        {Frame(Rec(1)) + RawLength(0) + "pad!" + Frame(Rec(2)) + Frame(Rec(3)),
         Frame(Rec(1)) + RawLength(0) + "pad!" + Frame(Rec(2)) + Frame(Rec(3)),
         {1, 2, 3, 4}},
        {RawLength(0) + "pad!" + Frame(Rec(2)), RawLength(0) + "pad!" + Frame(Rec(2)), {2, 4}},
        // An empty field with less than its step behind it runs past the end: cut.
        {Frame(Rec(1)) + RawLength(0) + "pa", Frame(Rec(1)), {1, 4}},
        {Frame(Rec(1)) + Frame(Rec(2)).substr(0, 6), Frame(Rec(1)), {1, 4}},
    };
    for (const auto& c : cases) {
        Write(c.before);
        ASSERT_TRUE(file.AppendTextRecord(Path(), Rec(4).c_str()));
        EXPECT_EQ(read_all(Path()), c.kept + Frame(Rec(4)));
        Json::Value all;
        ASSERT_TRUE(file.ReadAll(Path(), all));
        EXPECT_EQ(Keys(all), c.read);
    }
}

TEST_F(CacheFile, LengthsShorterThanTheirOwnFieldEndTheReaders) {
    // A frame cannot be shorter than its own 4-byte field. Unlike 0, which ReadAll steps over,
    // these values stop it too, so record 2 is not reached.
    for (uint32_t bad : {1u, 2u, 3u}) {
        Write(Frame(Rec(1)) + RawLength(bad) + Frame(Rec(2)));
        ASSERT_TRUE(file.Load(Path()));
        EXPECT_EQ(file.frame_count(), 1u) << bad;
        Json::Value all;
        ASSERT_TRUE(file.ReadAll(Path(), all));
        EXPECT_EQ(Keys(all), (std::vector<int>{1})) << bad;
    }
}

TEST_F(CacheFile, TakeBatchPutBackAndFinish) {
    Write(Frame(Rec(1)) + Frame(Rec(2)) + Frame(Rec(3)));
    ASSERT_TRUE(file.Load(Path()));

    Json::Value batch;
    // count goes in as the most frames wanted and comes back as the number taken, here 5 and then
    // 3.
    int count = 5;
    ASSERT_TRUE(file.TakeBatch(batch, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(file.read_position(), 3u);
    EXPECT_EQ(Keys(batch), (std::vector<int>{1, 2, 3}));
    const std::string before = read_all(Path());
    // True means no frame was left over. False, as further down, means the file was rewritten with
    // the remaining frames.
    EXPECT_TRUE(file.Finish(Path()));
    EXPECT_EQ(read_all(Path()), before) << "everything taken: the file is left as it is";

    count = 1;
    Json::Value none;
    EXPECT_FALSE(file.TakeBatch(none, count));
    EXPECT_EQ(count, 0);

    // The position is 3, so putting back 10 must stop at 0.
    file.PutBack(10);
    EXPECT_EQ(file.read_position(), 0u) << "never below 0";
    count = 1;
    Json::Value first;
    ASSERT_TRUE(file.TakeBatch(first, count));
    EXPECT_EQ(Keys(first), (std::vector<int>{1}));
    EXPECT_FALSE(file.Finish(Path()));
    EXPECT_EQ(read_all(Path()), Frame(Rec(2)) + Frame(Rec(3))) << "only the frames not taken remain";
}

TEST_F(CacheFile, TakeBatchWithDeviceIdSetsTheDeviceMember) {
    // One frame for each case: an old id to replace, a missing id to add, an empty value and a
    // text that is not JSON.
    Write(Frame("{\"k\":1,\"u\":\"dev_id_old\"}\n") + Frame("{\"k\":2}\n") + Frame("[]\n") + Frame("not json"));
    ASSERT_TRUE(file.Load(Path()));
    Json::Value batch;
    int count = 10;
    ASSERT_TRUE(file.TakeBatchWithDeviceId(batch, count, "dev_id_new"));
    EXPECT_EQ(count, 4) << "four frames taken";
    ASSERT_EQ(batch.size(), 2u) << "empty and unreadable values are dropped";
    EXPECT_EQ(batch[0]["u"].asString(), "dev_id_new");
    EXPECT_EQ(batch[1]["u"].asString(), "dev_id_new");
}

TEST_F(CacheFile, RecordsLongerThanAnyFixedBufferComeBackWhole) {
    Json::Value record(Json::objectValue);
    record["k"] = 1;
    record["long"] = std::string(5000, 'z');
    ASSERT_TRUE(file.AppendRecord(Path(), record));
    ASSERT_TRUE(file.Load(Path()));
    Json::Value batch;
    int count = 1;
    ASSERT_TRUE(file.TakeBatch(batch, count));
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0], record);
}

TEST_F(CacheFile, ChunksCarryFramesAcrossTheChunkBoundary) {
    // Enough 1 KiB records to fill more than two 102400-byte chunks.
    std::string content;
    // The frames are 1021 to 1023 bytes long, 255640 in all, which takes three chunks. Frame 100
    // starts at byte 102190 and ends at 103213, so it straddles the first boundary at 102400 and
    // must be joined from two reads.
    const int n = 250;
    for (int i = 0; i < n; ++i) {
        content += Frame("{\"k\":" + std::to_string(i) + ",\"pad\":\"" + std::string(1000, 'p') + "\"}\n");
    }
    Write(content);
    std::vector<Json::Value> batches;
    ASSERT_TRUE(file.ReadAllBatches(Path(), batches));
    std::vector<int> keys;
    for (const Json::Value& b : batches) {
        for (int k : Keys(b)) {
            keys.push_back(k);
        }
    }
    ASSERT_EQ(keys.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(keys[i], i);
    }
    EXPECT_GE(batches.size(), 3u);
}

TEST_F(CacheFile, RandomBytesNeitherCrashNorInventRecords) {
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        // Whole frames of known records, then random bytes: the records come back, in order,
        // and the random bytes add none that was not among them.
        const int known = static_cast<int>(rng() % 5);
        std::string content;
        std::vector<int> keys;
        for (int k = 0; k < known; ++k) {
            content += Frame(Rec(round * 10 + k));
            keys.push_back(round * 10 + k);
        }
        std::string junk(rng() % 4096, '\0');
        for (char& c : junk) {
            c = static_cast<char>(rng());
        }
        Write(content + junk);
        ASSERT_TRUE(file.Load(Path()));
        Json::Value batch;
        int count = 1000;
        // The result is not checked, because with no known records there may be nothing to take.
        file.TakeBatch(batch, count);
        const std::vector<int> got = Keys(batch);
        // This has to stop the test on failure: the next line builds a range of keys.size()
        // elements from got.
        ASSERT_GE(got.size(), keys.size()) << round;
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + static_cast<long>(keys.size())), keys) << round;
        Json::Value all;
        // True says that the file could be read, whatever its bytes hold; only the absent file
        // below gives false.
        EXPECT_TRUE(file.ReadAll(Path(), all));
        std::vector<Json::Value> batches;
        EXPECT_TRUE(file.ReadAllBatches(Path(), batches));
    }
    EXPECT_FALSE(file.Load((dir.path() / "absent").string()));
    Json::Value none;
    EXPECT_FALSE(file.ReadAll((dir.path() / "absent").string(), none));
}

}  // namespace
