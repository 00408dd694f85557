// What the server's own certificate must meet beyond a chain to a trusted root, as current
// browsers require it of public HTTPS hosts (the maker's servers are such hosts):
// - it names the host in a subjectAltName entry of the host's own form: an IP address only in
//   an IP entry (RFC 6125, RFC 5280), a host name only in a DNS entry; the subject's common
//   name is never read;
// - a wildcard is the whole leftmost label of a pattern of at least three labels
//   ("*.example.com"), stands for one label and never for an IP address, so "*" or "*.com" names
//   nothing;
// - it is not signed with SHA-1 or MD5.
// The TLS library checks the chain, the dates, the key usage and the key size; these rules
// come on top and are the same on every platform.
#pragma once

#include <cstddef>
#include <string>

#include "tls_refusal.h"

namespace util {

// The refusal for a DER server certificate presented for host, or none.
tls_refusal leaf_refusal(const unsigned char* der, size_t size, const std::string& host);

// One DNS entry of a certificate against a host name (not an IP address), case-insensitively.
bool dns_name_matches(const std::string& pattern, const std::string& host);

// An IPv4 address in dotted decimal or an IPv6 address in text -> its 4 or 16 bytes; false
// when host is neither.
bool parse_ip_address(const std::string& host, std::string& bytes);

}  // namespace util
