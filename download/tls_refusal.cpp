#include "tls_refusal.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace util {

namespace {

// Trivially destructible on purpose: a thread-local object with a destructor is destroyed by
// MinGW's run-time at thread exit, which under Wine has crashed the process as the download's
// workers ended. The host is a name or an address literal, at most 253 characters.
struct handshake_record {
    void* handle;
    tls_refusal refusal;
    char host[256];
};

handshake_record& this_thread() {
    thread_local handshake_record record{nullptr, tls_refusal::none, {}};
    return record;
}

// The host part of a URL as libcurl reads it, an IPv6 address without its brackets.
std::string host_of_url(const char* url) {
    std::string host;
    CURLU* parsed = curl_url();
    char* part = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

}  // namespace

const char* tls_refusal_reason(tls_refusal refusal) {
    switch (refusal) {
    case tls_refusal::none:
        return "none";
    case tls_refusal::expired:
        return "certificate expired";
    case tls_refusal::not_yet_valid:
        return "certificate not yet valid";
    case tls_refusal::wrong_usage:
        return "certificate not for server authentication";
    case tls_refusal::distrusted:
        return "certificate distrusted";
    case tls_refusal::unknown_issuer:
        return "unknown issuer";
    case tls_refusal::host_mismatch:
        return "certificate not for this host";
    case tls_refusal::weak_signature:
        return "weak certificate signature";
    case tls_refusal::weak_key:
        return "weak certificate key";
    case tls_refusal::protocol_version:
        return "protocol version";
    case tls_refusal::certificate_refused:
        break;
    }
    return "certificate refused";
}

tls_refusal tls_refusal_of(void* curl_handle, int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_PEER_FAILED_VERIFICATION:
        break;
    default:
        return tls_refusal::none;
    }
    const handshake_record& record = this_thread();
    if (record.handle == curl_handle && record.refusal != tls_refusal::none) {
        return record.refusal;
    }
    // libcurl itself found the certificate wanting (its own name check, among others).
    return curl_code == CURLE_PEER_FAILED_VERIFICATION ? tls_refusal::certificate_refused : tls_refusal::none;
}

void tls_handshake_begins(void* curl_handle) {
    handshake_record& record = this_thread();
    record.handle = curl_handle;
    record.refusal = tls_refusal::none;
    char* url = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(curl_handle), CURLINFO_EFFECTIVE_URL, &url);
    const std::string host = url ? host_of_url(url) : std::string();
    const size_t length = host.size() < sizeof record.host ? host.size() : 0;  // longer: no host
    host.copy(record.host, length);
    record.host[length] = '\0';
}

void tls_handshake_refused(tls_refusal refusal) {
    handshake_record& record = this_thread();
    if (record.refusal == tls_refusal::none) {
        record.refusal = refusal;
    }
}

void tls_handshake_alert(int description) {
    // protocol_version and insufficient_security: the two sides share no protocol version (or
    // none with parameters strong enough). A server says so on purpose; asking again gets the
    // same answer. Other alerts (an internal error of the server, a closed connection) are not
    // taken as a refusal.
    constexpr int protocol_version = 70;
    constexpr int insufficient_security = 71;
    if (description == protocol_version || description == insufficient_security) {
        tls_handshake_refused(tls_refusal::protocol_version);
    }
}

std::string tls_handshake_host() {
    return this_thread().host;
}

namespace {

std::mutex distrusted_lock;
std::shared_ptr<const std::vector<std::string>> distrusted_list;

}  // namespace

void set_distrusted_certificates(std::vector<std::string> der_certificates) {
    auto list = std::make_shared<const std::vector<std::string>>(std::move(der_certificates));
    std::lock_guard<std::mutex> hold(distrusted_lock);
    distrusted_list = std::move(list);
}

bool is_distrusted_certificate(const unsigned char* der, size_t size) {
    std::shared_ptr<const std::vector<std::string>> list;
    {
        std::lock_guard<std::mutex> hold(distrusted_lock);
        list = distrusted_list;
    }
    if (!list || !der) {
        return false;
    }
    return std::any_of(list->begin(), list->end(), [&](const std::string& d) {
        return d.size() == size && std::equal(d.begin(), d.end(), reinterpret_cast<const char*>(der));
    });
}

}  // namespace util
