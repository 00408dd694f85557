// The proxy choice applied to a libcurl handle, and a proxy's refusal read back after a transfer.
#pragma once

#include <string>

namespace util {

// The platform's proxy for url on a handle (proxy.h): the proxy or a direct connection, the
// bypass entries for redirects, and on Windows the user's own credentials for a proxy that
// asks for Negotiate or NTLM when libcurl has SSPI. Natively libcurl's environment rules stay.
void apply_proxy(void* curl_handle, const std::string& url);

// True after a transfer that a proxy refused with 407, in a CONNECT answer or in the answer
// itself.
bool proxy_asks_authentication(void* curl_handle);

}  // namespace util
