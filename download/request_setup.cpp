// The settings every request of the program makes on its libcurl handle before its own.
#include "request_setup.h"

#include <curl/curl.h>

#include <cctype>

#include "request_proxy.h"

namespace util {

namespace {

// Sets up a libcurl easy handle in two stages: prepare_handle for options that hold for its
// lifetime, aim_handle for those that depend on the address. libcurl keeps options between
// transfers, so a new address needs aim_handle again, or the old proxy and schemes stay in force.
constexpr long max_redirects = 50;

bool is_https_address(const std::string& url) {
    static const char prefix[] = "https://";
    for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
        if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void restrict_protocols(void* curl_handle, const std::string& url) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    // An ftp address also gets "http,https", so libcurl refuses it as an unsupported protocol.
    const char* schemes = is_https_address(url) ? "https" : "http,https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
}

void prepare_handle(void* curl_handle, const std::string& ca_file, bool follow_redirects) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
    if (follow_redirects) {
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
        curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
        curl_easy_setopt(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    apply_tls_trust(curl, ca_file);
}

void aim_handle(void* curl_handle, const std::string& url) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    apply_proxy(curl, url);
    // Puts a handle last used for another method back to GET; a caller wanting POST must set it
    // afterwards.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    restrict_protocols(curl, url);
}

}  // namespace util
