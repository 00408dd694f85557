// Feeds a cache file to every reader: Load and the batch hand-out with put-back, finish and
// the delivery commit, the chunked readers, and the whole-file reader.
//
// Random bytes unscramble to noise, which the JSON reader rejects at once, so inputs whose
// first byte is odd are taken as records instead: the rest is split at zero bytes into texts,
// each framed and scrambled as the writer does. Some are written as whole frames, then a frame
// cut short (a writer killed mid-append), then the rest through the writer itself; every whole
// record must come back, in order, and the cut one must not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cache_file.h"
#include "record.h"

namespace {

std::string Frame(const std::string& text) {
    CMyEncrypt scrambler;
    std::string frame(kFrameHeaderSize + text.size(), '\0');
    const uint32_t n = static_cast<uint32_t>(frame.size());
    for (size_t i = 0; i < kFrameHeaderSize; ++i) {
        frame[i] = static_cast<char>(n >> (8 * i));
    }
    scrambler.Transform(text.data(), text.size(), &frame[kFrameHeaderSize]);
    return frame;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void Records(const std::string& path, const uint8_t* data, size_t size) {
    if (size < 2) {
        return;
    }
    const uint8_t cut = data[1];
    std::vector<std::string> texts(1);
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0) {
            texts.emplace_back();
        } else {
            texts.back().push_back(static_cast<char>(data[i]));
        }
    }
    // texts[0 .. half) whole, texts[half] cut short, the next few through the writer (each
    // append opens the file and takes the lock: a few keep the fuzzer fast).
    constexpr size_t kAppends = 6;
    if (texts.size() / 2 + 1 + kAppends < texts.size()) {
        texts.resize(texts.size() / 2 + 1 + kAppends);
    }
    const size_t half = texts.size() / 2;
    std::string bytes;
    for (size_t i = 0; i < half; ++i) {
        bytes += Frame(texts[i]);
    }
    const std::string torn = Frame(texts[half]);
    bytes += torn.substr(0, cut % torn.size());
    WriteAll(path, bytes);
    CAnalyticsFile writer;
    for (size_t i = half + 1; i < texts.size(); ++i) {
        Check(writer.AppendTextRecord(path, texts[i].c_str()));
    }
    std::vector<std::string> whole(texts.begin(), texts.begin() + static_cast<long>(half));
    whole.insert(whole.end(), texts.begin() + static_cast<long>(half) + 1, texts.end());

    CAnalyticsFile file;
    Check(file.Load(path));
    Check(file.frame_count() == whole.size() || (half + 1 == texts.size() && file.frame_count() == half));
    Json::Value batch;
    int count = static_cast<int>(whole.size()) + 1;
    file.TakeBatch(batch, count);
    size_t expected = 0;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        Json::Value value;
        if (ParseJsonValue(whole[i], value) &&
            !(value.isNull() || ((value.isArray() || value.isObject()) && value.empty()))) {
            Check(expected < batch.size() && batch[static_cast<Json::ArrayIndex>(expected)] == value);
            ++expected;
        }
    }
    Check(batch.isNull() ? expected == 0 : batch.size() == expected);

    // Deliver the first frame and commit: the rest stays, byte for byte.
    CAnalyticsFile agent;
    Check(agent.Load(path));
    const size_t before = agent.frame_count();
    Json::Value first;
    int one = 1;
    if (agent.TakeBatch(first, one)) {
        Check(agent.CommitTaken(path));
        CAnalyticsFile after;
        Check(after.Load(path));
        Check(after.frame_count() == before - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where the system has it: every rewrite forces its data to the disk.
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/au-fuzz-cache-" + std::to_string(getpid()) + ".dat";
    if (size > 0 && (data[0] & 1) != 0) {
        Records(path, data, size);
    } else {
        WriteAll(path, std::string(reinterpret_cast<const char*>(data), size));
    }

    CAnalyticsFile file;
    if (file.Load(path)) {
        Json::Value batch;
        int count = 3;
        file.TakeBatch(batch, count);
        file.PutBack(size % 5);
        count = 1000;
        file.TakeBatchWithDeviceId(batch, count, "dev_id_fuzz");
        file.PutBack(1);
        file.Finish(path);  // rewrites the file with what was not taken
    }
    Json::Value all;
    file.ReadAll(path, all);
    std::vector<Json::Value> batches;
    file.ReadAllBatches(path, batches);
    return 0;
}
