// What every request of the program sets on its libcurl handle, in one place: the trust, the
// redirect rule, the schemes an address allows.
#pragma once

#include <string>

namespace util {

// The platform's trust for a handle: natively the system CA path, on Windows the system
// certificate store loaded into the TLS library; ca_file (if not empty) on top. Verification
// of certificate and host name stays on. Redirects are restricted to https (requests of the
// engine then widen that by their own address, restrict_protocols).
void apply_tls_trust(void* curl_handle, const std::string& ca_file);

// While one is alive, the connections of this process take their trust from one reading of
// the platform's certificate stores, made by the first connection that needs it: under Wine a
// reading of the stores takes 150 ms and more, and one download opens five connections at
// once, each a little later after a failure. The reading is dropped with the last scope, so a
// certificate added to or removed from a store counts from the next download on. Natively the
// TLS library reads the CA path itself and the scope changes nothing. Scopes nest and may
// live on any thread.
class trust_reading_scope {
public:
    trust_reading_scope();
    ~trust_reading_scope();
    trust_reading_scope(const trust_reading_scope&) = delete;
    trust_reading_scope& operator=(const trust_reading_scope&) = delete;
};

// How many times this process has read the platform's certificate stores (0 natively).
long trust_store_readings();

// Removes SSLKEYLOGFILE from the process's environment (the C runtime's copy and, on Windows,
// the system's): libcurl's TLS back ends append every session's secrets to the file it names,
// and an elevated program must not write secrets to a path from the user's environment.
// request_global_init calls it before libcurl is set up; the program also calls it first.
void clear_key_log_variable();

// The schemes a request for url may use: an https address is fetched over https only and
// never redirected elsewhere; a plain http address (tests on loopback) may go to http or
// https.
void restrict_protocols(void* curl_handle, const std::string& url);

// Once per handle, before its first request: no signals (requests run on worker threads, and
// libcurl's time-outs would otherwise raise SIGALRM), certificate and host name verified
// against the platform's trust with ca_file on top, and, with follow_redirects, a browser's
// redirect rule: up to 50, credentials never sent to another host, a POST stays a POST on 301,
// 302 and 303.
void prepare_handle(void* curl_handle, const std::string& ca_file, bool follow_redirects = true);

// Before each request: the address, its proxy (request_proxy.h), a plain GET and the schemes
// the address allows (restrict_protocols).
void aim_handle(void* curl_handle, const std::string& url);

}  // namespace util
