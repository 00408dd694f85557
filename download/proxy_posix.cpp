// Natively the proxy stays libcurl's business: its environment variables apply unchanged.
#include "proxy.h"

namespace util {

proxy_route proxy_for_url(const std::string&) {
    return {};
}

void forget_proxy_settings() {}

}  // namespace util
