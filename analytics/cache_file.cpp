#include "cache_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cache_io.h"
#include "cache_lock.h"
#include "little_endian.h"
#include "record.h"
#include "scoped_file.h"

namespace {

using FilePtr = util::scoped_file;

FilePtr OpenFile(const std::string& path, const char* mode) {
    return FilePtr(std::fopen(path.c_str(), mode));
}

// Length of an open file, or -1.
int64_t FileLength(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) {
        return -1;
    }
    const long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}

// A frame is at least its length field: shorter lengths (1 to 3) cannot be walked over and
// are treated as the end of the readable frames, like a length of 0.
bool FrameFits(uint32_t length, uint64_t offset, uint64_t size) {
    return length >= kFrameHeaderSize && offset + length <= size;
}

// How far the whole-file reader steps over an empty length field.
constexpr uint64_t kEmptyFieldStep = 8;

bool IsEmptyValue(const Json::Value& v) {
    return v.isNull() || ((v.isArray() || v.isObject()) && v.empty());
}

// End of what a reader can still take from the start of an open file of the given size: the
// offset of a frame that runs past the end of the file (its writer died in the middle of an
// append), or the size. An empty length field is stepped over with the four bytes after it,
// as the whole-file reader does, so that the frames behind it stay readable; a length of 1 to
// 3 ends every reader, so nothing behind it could ever be read again. Reads the file in
// blocks, once.
bool WholeFramesEnd(std::FILE* f, uint64_t size, uint64_t& end) {
    constexpr size_t kBlock = 64 * 1024;
    std::vector<unsigned char> block(kBlock);
    uint64_t blockStart = 0;
    uint64_t blockLength = 0;
    uint64_t next = 0;
    while (next + kFrameHeaderSize <= size) {
        if (next < blockStart || next + kFrameHeaderSize > blockStart + blockLength) {
            const uint64_t left = size - next;
            const size_t wanted = left < kBlock ? static_cast<size_t>(left) : kBlock;
            if (std::fseek(f, static_cast<long>(next), SEEK_SET) != 0) {
                return false;
            }
            blockStart = next;
            blockLength = std::fread(block.data(), 1, wanted, f);
            if (blockLength < kFrameHeaderSize) {
                return false;
            }
        }
        const uint32_t length = ReadFrameLength(block.data() + (next - blockStart));
        if (length == 0 && next + kEmptyFieldStep <= size) {
            next += kEmptyFieldStep;
            continue;
        }
        if (!FrameFits(length, next, size)) {
            break;
        }
        next += length;
    }
    end = next < size ? next : size;
    return true;
}

// Writes the bytes to a new file at side, through to the disk; no file is left there on failure.
bool WriteNewFile(const std::string& side, const unsigned char* data, size_t size) {
    FilePtr f = OpenFile(side, "wb");
    if (!f) {
        std::printf("Failed to open cachefile, code %d", errno);
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, f.get()) == size;
    ok = FlushToDisk(f.get()) && ok;
    ok = util::close_file(f) && ok;
    if (!ok) {
        std::printf("Failed to write data, code %d", errno);
        std::remove(side.c_str());
    }
    return ok;
}

// Writes the bytes to a new file beside path and puts it in the place of path in one step:
// a failure or a kill at any point leaves path as it was.
bool WriteReplacing(const std::string& path, const unsigned char* data, size_t size) {
    const std::string side = path + ".new";
    if (!WriteNewFile(side, data, size)) {
        return false;
    }
    if (!ReplaceWithFile(side, path)) {
        std::printf("Failed to write data, code %d", errno);
        std::remove(side.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    FilePtr f = OpenFile(path, "rb");
    const int64_t length = f ? FileLength(f.get()) : -1;
    if (length < 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    return length == 0 || std::fread(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

// Frames of a writer that could not have the lock wait beside the cache in files of their own,
// "<cache>-pending-<process>-<time>-<n>", written whole under a "-part" name first, so that a
// file of the final name always holds whole frames. The next holder of the lock appends them.
constexpr char kPendingInfix[] = "-pending-";
constexpr char kPartSuffix[] = "-part";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool WritePendingFile(const std::string& path, const std::string& frames) {
    static std::atomic<uint32_t> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = path + kPendingInfix + std::to_string(CurrentProcessId()) + "-" + std::to_string(now) +
                                 "-" + std::to_string(++counter);
        FilePtr existing = OpenFile(name, "rb");
        if (existing) {
            continue;  // never replace another writer's frames
        }
        const std::string part = name + kPartSuffix;
        if (!WriteNewFile(part, reinterpret_cast<const unsigned char*>(frames.data()), frames.size())) {
            return false;
        }
        if (!ReplaceWithFile(part, name)) {
            std::remove(part.c_str());
            return false;
        }
        return true;
    }
    return false;
}

// Appends under the cache lock. A frame cut short at the end of the file (its writer died
// in the middle of an append) is cut off first, so that this frame and the ones after it
// stay readable; it held no whole record. A failed write is undone the same way.
bool AppendWhole(const std::string& path, const std::string& bytes) {
    FilePtr f = OpenFile(path, "ab+");
    if (!f) {
        std::printf("Failed to open cachefile, code %d", errno);
        return false;
    }
    const int64_t length = FileLength(f.get());
    uint64_t whole = 0;
    if (length < 0 || !WholeFramesEnd(f.get(), static_cast<uint64_t>(length), whole)) {
        std::printf("Failed to read cachefile, code %d", errno);
        return false;
    }
    if (whole < static_cast<uint64_t>(length)) {
        std::printf("Cutting %lld bytes of a frame cut short\n", static_cast<long long>(length - whole));
        if (!TruncateOpenFile(f.get(), whole)) {
            std::printf("Failed to write data, code %d", errno);
            return false;
        }
    }
    std::fseek(f.get(), 0, SEEK_END);
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0) {
        std::printf("Failed to write data, code %d", errno);
        TruncateOpenFile(f.get(), whole);
        return false;
    }
    return util::close_file(f);
}

}  // namespace

uint32_t ReadFrameLength(const unsigned char* p) {
    return util::load_le32(p);
}

// The last chance of frames that waited for the lock; none is dropped. With the lock they are
// appended; when the lock cannot be opened at all they are appended without it, as every
// writer then does; when another writer holds it past the wait they go to a pending file of
// their own beside the cache, which the next holder of the lock (this program's next append,
// the agent's next delivery) appends to it.
CAnalyticsFile::~CAnalyticsFile() {
    std::lock_guard<std::mutex> hold(appendLock_);
    if (pending_.empty()) {
        return;
    }
    CacheLock lock;
    const bool owned = lock.Lock();
    for (const auto& [path, frames] : pending_) {
        if (owned) {
            MergePending(path);
            AppendWhole(path, frames);
        } else if (lock.Unavailable()) {
            AppendWhole(path, frames);
        } else if (!WritePendingFile(path, frames)) {
            std::printf("Cache lock busy and no pending file; %u bytes of frames not written\n",
                        static_cast<unsigned>(frames.size()));
        } else {
            std::printf("Cache lock busy; frames left beside the cache for its next holder\n");
        }
    }
}

bool CAnalyticsFile::MergePending(const std::string& path) {
    bool ok = true;
    for (const std::string& side : FilesStartingWith(path + kPendingInfix)) {
        if (EndsWith(side, kPartSuffix)) {
            continue;  // its writer has not finished it (or died first)
        }
        std::string frames;
        if (!ReadWholeFile(side, frames) || !AppendWhole(path, frames)) {
            ok = false;
            continue;
        }
        std::remove(side.c_str());
    }
    return ok;
}

CAnalyticsFile* GetAnalyticsFile() {
    static CAnalyticsFile instance;
    return &instance;
}

bool CAnalyticsFile::Load(const std::string& path) {
    readPosition_ = 0;
    image_.reset();
    frames_.clear();
    imageSize_ = 0;
    wholeEnd_ = 0;
    unreadable_ = 0;
    return ReadImage(path, frames_);
}

bool CAnalyticsFile::ReadImage(const std::string& path, std::vector<size_t>& frames) {
    FilePtr f = OpenFile(path, "rb");
    if (!f) {
        return false;
    }
    const int64_t length = FileLength(f.get());
    if (length < 0) {
        return false;
    }
    std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[length > 0 ? length : 1]);
    if (!image) {
        return false;
    }
    const size_t size = static_cast<size_t>(length);
    if (size > 0 && std::fread(image.get(), 1, size, f.get()) != size) {
        return false;
    }
    size_t offset = 0;
    while (offset + kFrameHeaderSize <= size) {
        const uint32_t frame = ReadFrameLength(image.get() + offset);
        if (!FrameFits(frame, offset, size)) {
            break;
        }
        frames.push_back(offset);
        offset += frame;
    }
    wholeEnd_ = offset < size ? offset : size;
    image_ = std::move(image);
    imageSize_ = size;
    return true;
}

std::vector<std::string> CAnalyticsFile::TakeTexts(int& count) {
    std::vector<std::string> texts;
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    while (texts.size() < wanted && readPosition_ + texts.size() < frames_.size()) {
        const size_t offset = frames_[readPosition_ + texts.size()];
        const uint32_t length = ReadFrameLength(image_.get() + offset) - kFrameHeaderSize;
        // Sized to the payload, so that no record is cut whatever its length.
        std::string text(length, '\0');
        scrambler_.Decrypt(image_.get() + offset + kFrameHeaderSize, length, text.data(), text.size());
        texts.push_back(std::move(text));
    }
    readPosition_ += texts.size();
    count = static_cast<int>(texts.size());
    return texts;
}

bool CAnalyticsFile::TakeBatch(Json::Value& records, int& count) {
    const std::vector<std::string> texts = TakeTexts(count);
    if (texts.empty()) {
        return false;
    }
    ParseRecords(records, texts);
    return true;
}

bool CAnalyticsFile::TakeBatchWithDeviceId(Json::Value& records, int& count, const std::string& deviceId) {
    const std::vector<std::string> texts = TakeTexts(count);
    if (texts.empty()) {
        return false;
    }
    ParseRecordsSetDevice(records, texts, deviceId);
    return true;
}

void CAnalyticsFile::PutBack(int count) {
    if (count < 0) {
        return;
    }
    const size_t back = static_cast<size_t>(count);
    readPosition_ = back > readPosition_ ? 0 : readPosition_ - back;
}

bool CAnalyticsFile::Finish(const std::string& path) {
    if (readPosition_ >= frames_.size()) {
        return true;
    }
    WriteRemaining(path);
    return false;
}

bool CAnalyticsFile::WriteRemaining(const std::string& path) {
    const size_t from = readPosition_ < frames_.size() ? frames_[readPosition_] : static_cast<size_t>(imageSize_);
    const size_t size = static_cast<size_t>(imageSize_) - from;
    return WriteReplacing(path, image_.get() + from, size);
}

bool CAnalyticsFile::CommitTaken(const std::string& path) {
    // A writer that cannot open the lock appends without it: whatever it appended while the
    // new file was written is taken in too, so that the replace drops none of it.
    for (int round = 0; round < 16; ++round) {
        std::string current;
        if (!ReadWholeFile(path, current)) {
            std::printf("The cache file is gone; nothing to commit\n");
            return false;
        }
        const size_t whole = static_cast<size_t>(wholeEnd_);
        if (current.size() < whole || (whole > 0 && std::memcmp(current.data(), image_.get(), whole) != 0)) {
            std::printf("The cache file changed since it was read; it is left as it is\n");
            return false;
        }
        const size_t from = readPosition_ < frames_.size() ? frames_[readPosition_] : whole;
        if (from == 0) {
            return true;  // nothing taken: the file stays as it is
        }
        // The frames not taken, then everything that is not a whole frame of the loaded image:
        // a cut frame at its end and whatever was appended since.
        std::string rest(reinterpret_cast<const char*>(image_.get()) + from, whole - from);
        rest.append(current, whole, std::string::npos);
        const std::string side = path + ".new";
        if (!WriteNewFile(side, reinterpret_cast<const unsigned char*>(rest.data()), rest.size())) {
            return false;
        }
        std::string now;
        if (ReadWholeFile(path, now) && now.size() == current.size()) {
            if (ReplaceWithFile(side, path)) {
                return true;
            }
            std::printf("Failed to write data, code %d", errno);
            std::remove(side.c_str());
            return false;
        }
        std::remove(side.c_str());
    }
    std::printf("The cache file keeps growing; it is left as it is\n");
    return false;
}

bool CAnalyticsFile::ReadChunk(const std::string& path, std::vector<std::string>& texts, uint64_t& offset) {
    static unsigned char buffer[kCacheChunkSize];
    FilePtr f = OpenFile(path, "rb");
    if (!f) {
        return false;
    }
    const int64_t length = FileLength(f.get());
    if (length < 0 || static_cast<uint64_t>(length) <= offset) {
        return false;
    }
    const uint64_t left = static_cast<uint64_t>(length) - offset;
    const size_t wanted = left < kCacheChunkSize ? static_cast<size_t>(left) : kCacheChunkSize;
    if (std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    const size_t got = std::fread(buffer, 1, wanted, f.get());
    size_t walk = 0;
    while (walk + kFrameHeaderSize <= got) {
        const uint32_t frame = ReadFrameLength(buffer + walk);
        if (!FrameFits(frame, walk, got)) {
            break;
        }
        unsigned char* payload = buffer + walk + kFrameHeaderSize;
        const size_t n = frame - kFrameHeaderSize;
        scrambler_.Transform(payload, n, payload);
        texts.emplace_back(reinterpret_cast<const char*>(payload), n);
        walk += frame;
    }
    offset += walk;
    return true;
}

bool CAnalyticsFile::ReadAllChunks(const std::string& path, std::vector<std::string>& texts) {
    FilePtr f = OpenFile(path, "rb");
    if (!f) {
        return false;
    }
    const int64_t length = FileLength(f.get());
    if (length < 0) {
        return false;
    }
    std::vector<unsigned char> buffer(kCacheChunkSize);
    uint64_t remaining = static_cast<uint64_t>(length);
    uint64_t position = 0;
    while (remaining > 0) {
        const size_t wanted = remaining < kCacheChunkSize ? static_cast<size_t>(remaining) : kCacheChunkSize;
        if (std::fseek(f.get(), static_cast<long>(position), SEEK_SET) != 0) {
            break;
        }
        const size_t got = std::fread(buffer.data(), 1, wanted, f.get());
        size_t walk = 0;
        bool ended = false;
        while (walk + kFrameHeaderSize <= got) {
            const uint32_t frame = ReadFrameLength(buffer.data() + walk);
            if (frame == 0) {
                // This reader steps over an empty length field and the four bytes after it.
                walk += kEmptyFieldStep;
                continue;
            }
            if (!FrameFits(frame, walk, got)) {
                ended = true;
                break;
            }
            unsigned char* payload = buffer.data() + walk + kFrameHeaderSize;
            const size_t n = frame - kFrameHeaderSize;
            scrambler_.Transform(payload, n, payload);
            texts.emplace_back(reinterpret_cast<const char*>(payload), n);
            walk += frame;
        }
        if (walk > got) {
            walk = got;
        }
        if (ended || walk == 0) {
            break;
        }
        remaining -= walk;
        position += walk;
    }
    return true;
}

bool CAnalyticsFile::ReadAllBatches(const std::string& path, std::vector<Json::Value>& batches) {
    uint64_t offset = 0;
    for (;;) {
        std::vector<std::string> texts;
        if (!ReadChunk(path, texts, offset) || texts.empty()) {
            break;
        }
        Json::Value batch;
        ParseRecords(batch, texts);
        if (!IsEmptyValue(batch)) {
            batches.push_back(std::move(batch));
        }
    }
    return true;
}

bool CAnalyticsFile::ReadAll(const std::string& path, Json::Value& records) {
    std::vector<std::string> texts;
    if (!ReadAllChunks(path, texts)) {
        return false;
    }
    ParseRecords(records, texts);
    return true;
}

void CAnalyticsFile::ParseRecords(Json::Value& records, const std::vector<std::string>& texts) {
    if (records.isNull()) {
        records = Json::Value(Json::arrayValue);
    }
    for (const std::string& text : texts) {
        Json::Value value;
        if (!ParseJsonValue(text, value)) {
            ++unreadable_;
        } else if (!IsEmptyValue(value)) {
            records.append(std::move(value));
        }
    }
}

void CAnalyticsFile::ParseRecordsSetDevice(Json::Value& records, const std::vector<std::string>& texts,
                                           const std::string& deviceId) {
    if (records.isNull()) {
        records = Json::Value(Json::arrayValue);
    }
    for (const std::string& text : texts) {
        Json::Value value;
        if (!ParseJsonValue(text, value)) {
            ++unreadable_;
            continue;
        }
        if (IsEmptyValue(value)) {
            continue;
        }
        // Only an object can carry the device member; other values go on as they are.
        if (value.isObject()) {
            value["u"] = deviceId;
        }
        records.append(std::move(value));
    }
}

std::vector<unsigned char> CAnalyticsFile::AllocFrame(size_t size) {
    std::vector<unsigned char> frame(size < kFrameHeaderSize ? kFrameHeaderSize : size);
    util::store_le32(frame.data(), static_cast<uint32_t>(size));
    return frame;
}

bool CAnalyticsFile::AppendFramed(const std::string& path, const char* text, size_t length) {
    std::vector<unsigned char> frame = AllocFrame(length + kFrameHeaderSize);
    scrambler_.Encrypt(text, length, frame.data() + kFrameHeaderSize, frame.size() - kFrameHeaderSize);
    return Cache(path, frame.data(), frame.size());
}

bool CAnalyticsFile::AppendTextRecord(const std::string& path, const char* text) {
    return AppendFramed(path, text, text ? std::strlen(text) : 0);
}

bool CAnalyticsFile::AppendRecord(const std::string& path, const Json::Value& record) {
    const std::string text = CompactJson(record);
    return AppendFramed(path, text.data(), text.size());
}

bool CAnalyticsFile::Cache(const std::string& path, const void* bytes, size_t size) {
    std::printf("Cache \n");
    std::printf("wait\n");
    // One append of this process at a time; frames that waited for the lock go first.
    std::lock_guard<std::mutex> hold(appendLock_);
    std::string frames;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->first == path) {
            frames += it->second;
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    frames.append(static_cast<const char*>(bytes), size);
    CacheLock lock;
    if (!lock.Lock()) {
        if (lock.Unavailable()) {
            // No writer can have a lock that cannot be opened: the append goes on without it.
            std::printf("Cache lock cannot be opened; appending without it\n");
            return AppendWhole(path, frames);
        }
        // Another writer held it for the whole wait: the frames are kept for the next append
        // (or the end of the program).
        std::printf("Cache lock busy; the record waits for the next append\n");
        pending_.emplace_back(path, std::move(frames));
        return false;
    }
    std::printf("lock\n");
    MergePending(path);
    const bool ok = AppendWhole(path, frames);
    lock.Unlock();
    std::printf("unlock\n");
    return ok;
}

size_t CAnalyticsFile::pending_count() {
    std::lock_guard<std::mutex> hold(appendLock_);
    return pending_.size();
}
