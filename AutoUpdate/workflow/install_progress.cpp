// The setup package's progress log: one decimal integer, optionally after white space.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "file_io.h"
#include "platform_path.h"
#include "scoped_file.h"
#include "system_probes.h"

namespace probe_rules {

namespace {

// White space as the classic locale knows it, which is what stream extraction skips.
bool IsClassicSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int ParseInstallProgress(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsClassicSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    int64_t value = 0;
    bool any = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > limit) {
            return 0;  // extraction fails on a value that does not fit
        }
        any = true;
    }
    if (!any) {
        return 0;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace probe_rules

int ReadInstallProgress(const std::wstring& folder) {
    // The package writes the log while we read it: the layer opens files shared for reading
    // and writing. A log is a handful of bytes; anything past this is not a number we need.
    constexpr size_t kMaxRead = 64 * 1024;
    util::scoped_file file(util::file_fopen(NativePath(folder + L"\\" + probe_rules::kProgressLogName), "rb"));
    if (!file) {
        return 0;
    }
    std::string text(kMaxRead, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    return probe_rules::ParseInstallProgress(text);
}
