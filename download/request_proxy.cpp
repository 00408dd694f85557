// The proxy choice (proxy.h) applied to a libcurl handle, and the proxy's refusal read back.
#include "request_proxy.h"

#include <curl/curl.h>

#include "proxy.h"

namespace util {

namespace {

void set_proxy(CURL* curl, const proxy_route& route, const std::string& proxy) {
    // An empty proxy means direct, and keeps libcurl from reading proxy environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, route.no_proxy.empty() ? nullptr : route.no_proxy.c_str());
    static const bool sspi = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSPI) != 0;
    if (sspi && !proxy.empty()) {
        // Empty user and password: SSPI answers with the logged-on user's credentials.
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
    }
}

}  // namespace

std::string apply_proxy(void* curl_handle, const std::string& url) {
    const proxy_route route = proxy_for_url(url);
    if (!route.decided) {
        return {};
    }
    const std::string proxy = current_proxy(route);
    set_proxy(static_cast<CURL*>(curl_handle), route, proxy);
    return proxy;
}

bool next_proxy(void* curl_handle, const std::string& url, std::string& used, int curl_code) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    if (used.empty() || (curl_code != CURLE_COULDNT_CONNECT && curl_code != CURLE_COULDNT_RESOLVE_PROXY)) {
        return false;
    }
    long connect_code = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code != 0) {
        return false;  // the proxy answered: the failure is beyond it
    }
    const proxy_route route = proxy_for_url(url);
    if (!route.decided || !proxy_unreachable(route, used)) {
        return false;
    }
    used = current_proxy(route);
    set_proxy(curl, route, used);
    return true;
}

bool proxy_asks_authentication(void* curl_handle) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    long connect_code = 0;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return connect_code == 407 || code == 407;
}

}  // namespace util
