// Engine error codes: std::error_code values in the single util::ErrorCategory.
#pragma once

#include <string>
#include <system_error>

namespace util {

enum class engine_error : int {
    failed = 3,                // invalid request, incomplete file, non-retryable transport failure
    http_error = 42,           // HTTP status >= 400 other than 404 and 503
    cancelled = 43,            // the progress callback asked to stop
    file_error = 81,           // file-system failure not classified below
    file_too_large = 83,       // disk full on FAT/FAT32 while more than 2 MiB is free
    device_error = 84,         // wrong disk, no such device, invalid file
    disk_full = 85,            // disk full
    not_found = 97,            // HTTP 404, file or path not found
    access_denied = 98,        // access denied
    invalid_name = 99,         // invalid file name
    network_transient = 129,   // connection, resolution, time-out, send, receive, TLS connect
    service_unavailable = 161  // HTTP 503
};

class ErrorCategory : public std::error_category {
public:
    ~ErrorCategory() override = default;
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

// The process's one ErrorCategory, created on first use.
const ErrorCategory& error_category();

std::error_code make_error(int value);
std::error_code make_error(engine_error value);

// An error of this machine's disk or folder (full, denied, no such device, a name the folder
// cannot hold), not of the server: another attempt fails the same until the user acts.
bool is_local_fault(const std::error_code& error);

}  // namespace util
