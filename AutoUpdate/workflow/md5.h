// MD5 message digest (RFC 1321), used to check the downloaded setup package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class Md5Digest {
public:
    Md5Digest();
    void Update(const void* data, size_t length);
    // Standard padding and length; the context is cleared afterwards.
    void Finish();
    const uint8_t* Result() const { return result_; }

private:
    void Transform(const uint8_t* blocks, size_t count);

    uint32_t state_[4];
    uint64_t bits_ = 0;
    uint8_t buffer_[64];
    uint8_t result_[16] = {};
};

// 32 lower-case hexadecimal digits of the file's digest, or nothing when it cannot be read.
std::optional<std::string> FileDigestHex(const std::wstring& path);
