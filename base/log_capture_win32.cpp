// Everything the program prints to standard output also goes to the program's log, on the
// printing thread, so that every diagnostic line reaches the log without its writer knowing of
// it. A windowed program has no standard output of its own; the text still goes there too.
//
// The program is linked with ld's --wrap for each C runtime call that writes to a stream
// (base/CMakeLists.txt, base_log_capture): its calls reach __wrap_NAME here, and __real_NAME
// is the C runtime's own.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "log.h"

extern "C" {
int __real___mingw_vfprintf(FILE* stream, const char* format, va_list args);
int __real_puts(const char* text);
int __real_putchar(int c);
int __real_fputs(const char* text, FILE* stream);
int __real_fputc(int c, FILE* stream);
int __real_putc(int c, FILE* stream);
size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* stream);
int __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
}

namespace {

bool is_stdout(FILE* stream) {
    return stream == stdout;
}

void log_char(int c) {
    const char ch = static_cast<char>(c);
    base::log_text(std::string_view(&ch, 1));
}

}  // namespace

extern "C" {

int __wrap___mingw_vfprintf(FILE* stream, const char* format, va_list args) {
    if (!is_stdout(stream) || !base::program_log_is_open()) {
        return __real___mingw_vfprintf(stream, format, args);
    }
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = __mingw_vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return __real___mingw_vfprintf(stream, format, args);
    }
    std::string text;
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        va_copy(copy, args);
        __mingw_vsnprintf(text.data(), text.size(), format, copy);
        va_end(copy);
        text.resize(static_cast<size_t>(n));
    }
    base::log_text(text);
    return __real_fwrite(text.data(), 1, text.size(), stream) == text.size() ? n : -1;
}

int __wrap_puts(const char* text) {
    base::log_text(text);
    base::log_text("\n");
    return __real_puts(text);
}

int __wrap_putchar(int c) {
    log_char(c);
    return __real_putchar(c);
}

int __wrap_fputs(const char* text, FILE* stream) {
    if (is_stdout(stream)) {
        base::log_text(text);
    }
    return __real_fputs(text, stream);
}

int __wrap_fputc(int c, FILE* stream) {
    if (is_stdout(stream)) {
        log_char(c);
    }
    return __real_fputc(c, stream);
}

int __wrap_putc(int c, FILE* stream) {
    if (is_stdout(stream)) {
        log_char(c);
    }
    return __real_putc(c, stream);
}

size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    if (is_stdout(stream) && size > 0) {
        base::log_text(std::string_view(static_cast<const char*>(data), size * count));
    }
    return __real_fwrite(data, size, count, stream);
}

}  // extern "C"
