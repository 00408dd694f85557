// Where the engine's TLS trust comes from on Windows.
#pragma once

#include <string>
#include <vector>

namespace util {

// The certificates this machine trusts as roots: the "ROOT" stores of the current user and of
// the local machine, less every certificate that is also in the current user's or the local
// machine's "Disallowed" store. DER encodings, each once. The intermediate "CA" stores are not
// read: an ordinary process can add to them without any prompt, and what is there must never
// become a trust anchor of an elevated installer.
std::vector<std::string> system_root_certificates();

// The certificates of the current user's and the local machine's "Disallowed" stores, DER,
// each once: refused wherever they appear in a server's chain.
std::vector<std::string> system_distrusted_certificates();

// One reading of both: the roots (as system_root_certificates) and the distrusted certificates
// (as system_distrusted_certificates), each store opened once.
struct system_trust {
    std::vector<std::string> roots;
    std::vector<std::string> distrusted;
};
system_trust read_system_trust();

// Adds the DER certificates to a wolfSSL context as its trust anchors. False, with a log line
// on the standard output, when not one of them could be added: a context without anchors
// must refuse the connection rather than go on to a handshake that can only fail later.
bool load_trust_anchors(void* wolfssl_ctx, const std::vector<std::string>& der_certificates);

}  // namespace util
