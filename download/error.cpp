/*
 * Wraps the engine's integer codes as std::error_code values that share one category object, and
 * picks out the codes caused by the local disk or folder.
 */
#include "error.h"

#include <cstdio>

namespace util {

const char* ErrorCategory::name() const noexcept {
    return "Error";
}

std::string ErrorCategory::message(int value) const {
    if (value == 0) {
        return "Succeed";
    }
    char text[32];
    // Zero-padded hexadecimal: code 42 reads "Error: 0x0000002a".
    std::snprintf(text, sizeof text, "Error: 0x%08x", static_cast<unsigned>(value));
    return text;
}

const ErrorCategory& error_category() {
    static const ErrorCategory category;  // thread-safe first use, destroyed at exit
    return category;
}

std::error_code make_error(int value) {
    return {value, error_category()};
}
std::error_code make_error(engine_error value) {
    return make_error(static_cast<int>(value));
}

bool is_local_fault(const std::error_code& error) {
    // The same number means something else in another category, so a foreign error is ruled out
    // before its value is read.
    if (&error.category() != &error_category()) {
        return false;
    }
    switch (static_cast<engine_error>(error.value())) {
    case engine_error::file_error:
    case engine_error::file_too_large:
    case engine_error::device_error:
    case engine_error::disk_full:
    case engine_error::access_denied:
    case engine_error::invalid_name:
        return true;
    default:
        return false;
    }
}

}  // namespace util
