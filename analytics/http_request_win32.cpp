#include <windows.h>
#include <wininet.h>

#include <cstdio>

#include "FileIO.h"
#include "http_request.h"

namespace {

class InetHandle {
public:
    explicit InetHandle(HINTERNET h = nullptr) : handle_(h) {}
    ~InetHandle() {
        if (handle_) {
            InternetCloseHandle(handle_);
        }
    }
    InetHandle(const InetHandle&) = delete;
    InetHandle& operator=(const InetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

void SetTimeouts(HINTERNET handle) {
    DWORD connect = kHttpConnectTimeoutMs;
    DWORD send = kHttpSendTimeoutMs;
    DWORD receive = kHttpReceiveTimeoutMs;
    InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &send, sizeof send);
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
    InternetSetOptionA(handle, INTERNET_OPTION_DATA_SEND_TIMEOUT, &send, sizeof send);
    InternetSetOptionA(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &receive, sizeof receive);
}

void ReadResponse(HINTERNET request, HttpResponse& response) {
    DWORD size = 0;
    HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
    if (size > 0) {
        std::string headers(size, '\0');
        if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &size, nullptr)) {
            headers.resize(size);
            response.rawHeaders = std::move(headers);
        }
    }
    char piece[4096];
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, piece, sizeof piece, &got) || got == 0) {
            break;
        }
        response.body.append(piece, got);
    }
}

}  // namespace

bool SendHttpRequest(HttpResponse& response, const HttpRequest& request, util::_FILE_ERROR& error) {
    response = HttpResponse{};
    error.reset();

    InetHandle root(InternetOpenA(kHttpUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!root) {
        return false;
    }
    // Set on the root so that the connection and request handles inherit them.
    SetTimeouts(root.get());
    const INTERNET_PORT port =
        request.port != 0 ? request.port : (request.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    InetHandle connection(
        InternetConnectA(root.get(), request.host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        return false;
    }
    // Certificate errors are never ignored.
    DWORD flags = INTERNET_FLAG_RELOAD;
    if (request.secure) {
        flags |= INTERNET_FLAG_SECURE;
    }
    InetHandle req(HttpOpenRequestA(connection.get(), request.useGet ? "GET" : "POST",
                                    request.path.empty() ? nullptr : request.path.c_str(), "HTTP/1.1", nullptr, nullptr,
                                    flags, 0));
    if (!req) {
        return false;
    }
    SetTimeouts(req.get());
    const BOOL sent = HttpSendRequestA(req.get(), request.headers.empty() ? nullptr : request.headers.c_str(),
                                       request.headers.empty() ? 0 : static_cast<DWORD>(request.headers.size()),
                                       request.body.empty() ? nullptr : const_cast<char*>(request.body.data()),
                                       static_cast<DWORD>(request.body.size()));
    if (!sent) {
        const DWORD code = GetLastError();
        error.set(static_cast<int32_t>(code), "Send http request failed");
        std::printf("%d", static_cast<int>(code));
        return false;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (HttpQueryInfoA(req.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        response.status = status;
    }
    if (!request.skipResponse) {
        ReadResponse(req.get(), response);
    }
    return true;
}

std::string AnsiToUtf8(const std::string& text) {
    const char* in = text.c_str();  // up to the first zero, as the C text it stands for
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, in, -1, nullptr, 0);
    if (wideLength <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, in, -1, wide.data(), wideLength);
    wide.resize(static_cast<size_t>(wideLength - 1));  // without the terminating zero
    return util::wide_to_utf8(wide);
}
