// One HTTP or HTTPS request of the analytics subsystem over WinInet. Every call opens and
// closes its own handles; nothing carries over between requests.
#pragma once

#include <cstdint>
#include <string>

#include "file_io.h"
#include "http_url.h"

struct HttpRequest {
    std::string host;     // without scheme or port
    uint16_t port = 0;    // 0: 443 with secure, 80 without
    std::string path;     // object and query; empty asks for the server's default object
    std::string headers;  // passed unchanged, e.g. "content-type:application/json"
    std::string body;
    bool useGet = false;
    bool secure = false;
    bool skipResponse = false;  // read the status only
    // The whole exchange ends by then at the latest, however the server trickles its bytes:
    // the handles are closed from outside and the call returns false.
    uint32_t deadlineMs = 10000;
};

// A request to a split service address: its host, port, path and scheme.
inline HttpRequest RequestTo(const ServiceUrl& url) {
    HttpRequest request;
    request.host = url.host;
    request.port = url.port;
    request.path = url.path;
    request.secure = url.secure;
    return request;
}

struct HttpResponse {
    uint32_t status = 0;  // 0 when no status was obtained
    std::string rawHeaders;
    std::string body;
    // The server answered, at more length than kHttpMaxAnswerBytes: the request failed, but
    // not for want of an answer. Set also when SendHttpRequest returns false.
    bool overLimit = false;
};

// WinInet's own time-outs, in milliseconds. They bound each wait for the next bytes, not a
// request: a server that sends a byte now and then keeps them from ever firing. The bound of
// a request is its deadline (HttpRequest::deadlineMs).
constexpr uint32_t kHttpConnectTimeoutMs = 5000;
constexpr uint32_t kHttpSendTimeoutMs = 10000;
constexpr uint32_t kHttpReceiveTimeoutMs = 10000;

// The services' answers are small; a longer one is a failure, not a reason to keep reading.
constexpr size_t kHttpMaxAnswerBytes = 64 * 1024;

constexpr char kHttpUserAgent[] = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1;Trident/4.0)";

// True when the request was sent and an answer received, whatever its status, before the
// deadline and, when the answer is read, within kHttpMaxAnswerBytes of headers and body.
bool SendHttpRequest(HttpResponse& response, const HttpRequest& request, util::_FILE_ERROR& error);

// The same characters, from the system ANSI code page to UTF-8.
std::string AnsiToUtf8(const std::string& text);
