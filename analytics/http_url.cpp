#include "http_url.h"

namespace {

// "host:port" -> host and port; anything that is not a plain port number in range stays in
// the host text.
void SplitPort(std::string& host, uint16_t& port) {
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
        port = 0;
        return;
    }
    const std::string digits = host.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        port = 0;
        return;
    }
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535) {
        port = 0;
        return;
    }
    port = static_cast<uint16_t>(value);
    host.erase(colon);
}

enum class Split { no_scheme, no_path, done };

Split SplitAfter(const std::string& url, const char* scheme, ServiceUrl& target) {
    const size_t at = url.find(scheme);
    if (at == std::string::npos) {
        return Split::no_scheme;
    }
    const std::string rest = url.substr(at + std::char_traits<char>::length(scheme));
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return Split::no_path;  // the target keeps its previous values
    }
    target.host = rest.substr(0, slash);
    target.path = rest.substr(slash);
    SplitPort(target.host, target.port);
    return Split::done;
}

}  // namespace

void SplitServiceUrl(const std::string& url, ServiceUrl& target) {
    target.secure = false;
    if (url.find("https://") != std::string::npos) {
        target.secure = SplitAfter(url, "https://", target) == Split::done;
        return;
    }
    SplitAfter(url, "http://", target);
}

uint16_t EffectivePort(const ServiceUrl& url) {
    if (url.port != 0) {
        return url.port;
    }
    return url.secure ? 443 : 80;
}
