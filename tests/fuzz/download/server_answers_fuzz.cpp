// Fuzzes what the engine reads from a server's or a proxy script's answer before it acts on it:
// a Retry-After value, a Content-Range value and a proxy auto-config answer. Whatever the
// input, the readers return a value in their documented range and never read outside it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content_range.h"
#include "proxy.h"
#include "retry_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int64_t pause = util::retry_after_ms(text, 784111777);
    if (pause < -1 || pause > 999999999LL * 1000) {
        std::abort();
    }
    util::content_range range;
    if (util::parse_content_range(text, range) &&
        (range.first < 0 || range.first > range.last || (range.total >= 0 && range.last >= range.total))) {
        std::abort();
    }
    for (const auto& entry : util::proxies_from_script_answer(text)) {
        if (!entry.empty() && entry.find("://") == std::string::npos) {
            std::abort();
        }
    }
    util::proxies_from_winhttp_list(text);
    return 0;
}
