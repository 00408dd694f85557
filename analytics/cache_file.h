// The analytics cache file: a sequence of frames, each a 4-byte little-endian total length
// followed by one record's scrambled JSON text. The installer appends; the analytics agent
// reads, delivers and rewrites what it could not deliver.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scrambler.h"

constexpr size_t kFrameHeaderSize = 4;
constexpr size_t kCacheChunkSize = 102400;

class IAnalyticsFile {
public:
    virtual bool Load(const std::string& path) = 0;
    virtual bool ReadAllBatches(const std::string& path, std::vector<Json::Value>& batches) = 0;
    virtual bool ReadAll(const std::string& path, Json::Value& records) = 0;
    virtual bool AppendTextRecord(const std::string& path, const char* text) = 0;
    virtual bool AppendRecord(const std::string& path, const Json::Value& record) = 0;
    virtual bool TakeBatch(Json::Value& records, int& count) = 0;
    virtual bool Finish(const std::string& path) = 0;
    virtual void PutBack(int count) = 0;
    virtual bool TakeBatchWithDeviceId(Json::Value& records, int& count, const std::string& deviceId) = 0;

protected:
    ~IAnalyticsFile() = default;
};

class CAnalyticsFile : public IAnalyticsFile {
public:
    CAnalyticsFile() = default;
    // Frames still waiting for the lock get one more bounded try.
    virtual ~CAnalyticsFile();

    bool Load(const std::string& path) override;
    bool ReadAllBatches(const std::string& path, std::vector<Json::Value>& batches) override;
    bool ReadAll(const std::string& path, Json::Value& records) override;
    bool AppendTextRecord(const std::string& path, const char* text) override;
    bool AppendRecord(const std::string& path, const Json::Value& record) override;
    bool TakeBatch(Json::Value& records, int& count) override;
    bool Finish(const std::string& path) override;
    void PutBack(int count) override;
    bool TakeBatchWithDeviceId(Json::Value& records, int& count, const std::string& deviceId) override;

    // Writes the frames from the read position on to a new file and replaces path with it.
    virtual bool WriteRemaining(const std::string& path);
    // Under the cache lock, after a delivery: removes the frames taken since Load from the
    // file at path, keeping the rest and everything appended since. False, leaving the file
    // alone, when the part of it that was loaded has changed (set aside or rewritten).
    virtual bool CommitTaken(const std::string& path);
    // Under the cache lock: appends to the file at path the frames that writers without the
    // lock left beside it, and removes their files. False when one could not be taken in now
    // (it stays for the next holder).
    virtual bool MergePending(const std::string& path);
    virtual bool ReadImage(const std::string& path, std::vector<size_t>& frames);
    virtual bool ReadChunk(const std::string& path, std::vector<std::string>& texts, uint64_t& offset);
    virtual bool ReadAllChunks(const std::string& path, std::vector<std::string>& texts);
    virtual void ParseRecords(Json::Value& records, const std::vector<std::string>& texts);
    virtual void ParseRecordsSetDevice(Json::Value& records, const std::vector<std::string>& texts,
                                       const std::string& deviceId);
    virtual bool Cache(const std::string& path, const void* bytes, size_t size);
    virtual std::vector<unsigned char> AllocFrame(size_t size);

    size_t read_position() const { return readPosition_; }
    size_t frame_count() const { return frames_.size(); }
    // Frames since Load whose text was not JSON (or could not be read); they are skipped.
    size_t unreadable_count() const { return unreadable_; }
    // Appends that could not get the lock in time and wait for the next one.
    size_t pending_count();

private:
    bool AppendFramed(const std::string& path, const char* text, size_t length);
    std::vector<std::string> TakeTexts(int& count);

    CMyEncrypt scrambler_;
    std::unique_ptr<unsigned char[]> image_;
    std::vector<size_t> frames_;
    size_t readPosition_ = 0;
    uint64_t imageSize_ = 0;
    uint64_t wholeEnd_ = 0;  // end of the whole frames of the image
    size_t unreadable_ = 0;
    std::mutex appendLock_;
    std::vector<std::pair<std::string, std::string>> pending_;  // path, frames
};

// The process's one cache file object, created on first use.
CAnalyticsFile* GetAnalyticsFile();

// Little-endian length field at p.
uint32_t ReadFrameLength(const unsigned char* p);
