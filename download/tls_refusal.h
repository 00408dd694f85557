// Why a TLS connection was refused for its certificate or its protocol version, told apart
// from a network fault: the same server answers a refusal the same way again, so it is final,
// while a network fault is worth another try. libcurl reports most of these refusals with the
// generic TLS connect error (35) and no verify result, so the reason is recorded while the
// handshake runs, by the TLS library's callbacks (tls_verify_win32.cpp, tls_verify_posix.cpp).
#pragma once

#include <string>
#include <vector>

namespace util {

enum class tls_refusal : int {
    none = 0,
    expired,
    not_yet_valid,
    wrong_usage,       // the certificate is not for server authentication
    distrusted,        // a certificate of the chain is in a Disallowed store
    unknown_issuer,    // the chain leads to no trusted root
    host_mismatch,     // the server's certificate does not name the host
    weak_signature,    // the server's certificate is signed with SHA-1 or MD5
    weak_key,          // an RSA key of fewer than 2048 bits
    protocol_version,  // no TLS version both sides speak (ours: 1.2 and 1.3)
    certificate_refused
};

// The reason as the log line names it ("certificate expired", "protocol version", ...).
const char* tls_refusal_reason(tls_refusal refusal);

// After a transfer on a handle that has the platform's trust (apply_tls_trust): the refusal
// that ended it with the libcurl result curl_code, or none when the transfer did not end in a
// certificate or protocol refusal (then it is a network or other fault, judged as before).
tls_refusal tls_refusal_of(void* curl_handle, int curl_code);

// The record the TLS callbacks keep of the handshake running on this thread (a handshake runs
// on the thread that performs the transfer, and a handle is used by one thread at a time).
// begins: a new connection of the handle starts its handshake; it forgets the last record and
// notes the host the handshake is for. refused: the first reason of a handshake is kept.
void tls_handshake_begins(void* curl_handle);
void tls_handshake_refused(tls_refusal refusal);
// A fatal alert sent or received during the handshake (the TLS alert description).
void tls_handshake_alert(int description);
// The host name or IP address (without brackets) the running handshake is for.
std::string tls_handshake_host();

// The certificates refused wherever they appear in a server's chain (the Disallowed stores on
// Windows): one list for the process, shared by the threads rather than kept per thread (a
// thread-local object with a destructor is destroyed by MinGW's run-time at thread exit, which
// under Wine has crashed the process as workers ended). Each new connection's context sets the
// list it was given (watch_tls_handshake); the TLS library's verify callback asks it.
void set_distrusted_certificates(std::vector<std::string> der_certificates);
bool is_distrusted_certificate(const unsigned char* der, size_t size);

}  // namespace util
