// The TLS library's callbacks on a new connection's context (from libcurl's context hook):
// they record why a handshake is refused (tls_refusal.h), refuse a chain with a distrusted
// certificate anywhere in it, and apply the server certificate rules (tls_leaf_rules.h). On
// Windows the context is wolfSSL's, natively OpenSSL's.
#pragma once

#include <string>
#include <vector>

namespace util {

// curl_handle: the handle whose new connection this is; distrusted: DER certificates refused
// wherever they appear in the server's chain (the Disallowed stores on Windows).
void watch_tls_handshake(void* curl_handle, void* tls_context, std::vector<std::string> distrusted);

}  // namespace util
