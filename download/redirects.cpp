/*
 * Runs a request and walks its redirect chain one transfer at a time on one handle. Each pass
 * chooses the proxy for the current address, retries with further proxies while next_proxy offers
 * one, then either returns the answer or moves on to its target.
 */
#include "redirects.h"

#include <curl/curl.h>

#include "request_proxy.h"

namespace util {

namespace {

bool is_redirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

int perform_following_redirects(void* curl_handle, const std::string& url, std::string& final_url,
                                const std::function<void()>& new_answer) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    // With this on, libcurl would follow redirects inside one perform and the loop would not see
    // the intermediate answers.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    std::string current = url;
    for (int hop = 0;; ++hop) {
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        std::string proxy = apply_proxy(curl, current);
        CURLcode result = curl_easy_perform(curl);
        while (result != CURLE_OK && next_proxy(curl, current, proxy, result)) {
            result = curl_easy_perform(curl);  // nothing arrived: the next entry of the proxy list
        }
        final_url = current;
        if (result != CURLE_OK) {
            return result;
        }
        long code = 0;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!is_redirect(code) || !location || !*location) {
            return CURLE_OK;
        }
        // Hop 0 is the original address, so with a limit of 50 the 51st redirect fails.
        if (hop >= max_redirect_hops) {
            return CURLE_TOO_MANY_REDIRECTS;
        }
        current = location;
        if (new_answer) {
            new_answer();
        }
    }
}

}  // namespace util
