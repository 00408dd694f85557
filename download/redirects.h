// Redirects followed by the engine rather than by libcurl, so that every hop gets the proxy its
// own address calls for (libcurl would keep the first address's proxy for the whole chain, and
// never ask an automatic configuration about the new host).
#pragma once

#include <functional>
#include <string>

namespace util {

// As many hops as a browser follows.
constexpr int max_redirect_hops = 50;

// One transfer on a handle whose options are set but for its address and proxy: url first, then
// every redirect (301, 302, 303, 307, 308) that carries a Location, each with the proxy chosen
// for its own address, until an answer that is not one. The handle's allowed schemes stay those
// of url (restrict_protocols), so an https address never goes on to plain http. new_answer (if
// set) runs before each further hop. final_url receives the address of the last answer. Returns
// libcurl's result: CURLE_TOO_MANY_REDIRECTS after more than max_redirect_hops hops.
int perform_following_redirects(void* curl_handle, const std::string& url, std::string& final_url,
                                const std::function<void()>& new_answer = {});

}  // namespace util
