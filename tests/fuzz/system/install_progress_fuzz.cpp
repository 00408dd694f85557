// The progress log against arbitrary contents: the parser must agree with stream extraction
// of an int, which is how the log's format is defined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "system_probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    int extracted = 0;
    const int expected = (in >> extracted) ? extracted : 0;
    if (probe_rules::ParseInstallProgress(text) != expected) {
        std::abort();
    }
    return 0;
}
