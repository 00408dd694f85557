// The proxy choice applied to a libcurl handle, and a proxy's refusal read back after a transfer.
#pragma once

#include <string>

namespace util {

// The platform's proxy for url on a handle (proxy.h): the proxy or a direct connection, the
// bypass entries for redirects, and on Windows the user's own credentials for a proxy that
// asks for Negotiate or NTLM when libcurl has SSPI. Natively libcurl's environment rules stay.
// Returns the proxy set ("" for direct or undecided).
std::string apply_proxy(void* curl_handle, const std::string& url);

// After a transfer that ended with curl_code: when the proxy used could not be connected to and
// the route names another entry (an automatic configuration's list), that entry is set on the
// handle, used becomes it, and the answer is true: perform again at once.
bool next_proxy(void* curl_handle, const std::string& url, std::string& used, int curl_code);

// True after a transfer that a proxy refused with 407, in a CONNECT answer or in the answer
// itself.
bool proxy_asks_authentication(void* curl_handle);

}  // namespace util
