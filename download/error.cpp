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

}  // namespace util
