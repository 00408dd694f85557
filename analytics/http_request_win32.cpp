#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "file_io.h"
#include "http_request.h"
#include "scoped_handle.h"

namespace {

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

// One request and what it came to, shared by the caller and the thread that runs it: the
// caller may leave at the deadline while the thread is still inside WinInet.
struct Exchange {
    HttpRequest request;
    HttpResponse response;
    util::_FILE_ERROR error;
    bool result = false;

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    HINTERNET root = nullptr;    // set while the thread's handles are open
    bool closedOutside = false;  // the caller closed the root (and with it every handle)
};

struct internet_handle_traits {
    using value_type = HINTERNET;
    static HINTERNET none() { return nullptr; }
    static bool is_valid(HINTERNET h) { return h != nullptr; }
    static void close(HINTERNET h) { InternetCloseHandle(h); }
};
using InternetHandle = util::scoped_generic<internet_handle_traits>;

// The thread's handles, closed however Run leaves, unless the caller already closed the root,
// which closed them all. The root is the exchange's: the caller may close it at the deadline.
class ThreadHandles {
public:
    explicit ThreadHandles(Exchange& x) : x_(x) {}
    ~ThreadHandles() {
        std::lock_guard<std::mutex> hold(x_.lock);
        if (x_.closedOutside) {
            request.release();
            connection.release();
            return;
        }
        request.reset();
        connection.reset();
        if (x_.root) {
            InternetCloseHandle(x_.root);
            x_.root = nullptr;
        }
    }
    ThreadHandles(const ThreadHandles&) = delete;
    ThreadHandles& operator=(const ThreadHandles&) = delete;

    InternetHandle connection;
    InternetHandle request;

private:
    Exchange& x_;
};

// False when the answer is longer than the cap.
bool ReadResponse(HINTERNET request, HttpResponse& response) {
    DWORD size = 0;
    HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
    if (size > kHttpMaxAnswerBytes) {
        response.overLimit = true;
        return false;
    }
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
            return true;
        }
        if (response.body.size() + got > kHttpMaxAnswerBytes) {
            response.body.clear();
            response.overLimit = true;
            return false;
        }
        response.body.append(piece, got);
    }
}

void Run(Exchange& x) {
    const HttpRequest& request = x.request;
    HINTERNET root = InternetOpenA(kHttpUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!root) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(x.lock);
        x.root = root;
        if (x.closedOutside) {  // the deadline passed before the root was open
            InternetCloseHandle(root);
            x.root = nullptr;
            return;
        }
    }
    ThreadHandles handles(x);
    // Set on the root so that the connection and request handles inherit them.
    SetTimeouts(root);
    const INTERNET_PORT port =
        request.port != 0 ? request.port : (request.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    handles.connection.reset(
        InternetConnectA(root, request.host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!handles.connection) {
        return;
    }
    // Certificate errors are never ignored; the services set no cookie the program needs.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES;
    if (request.secure) {
        flags |= INTERNET_FLAG_SECURE;
    }
    handles.request.reset(HttpOpenRequestA(handles.connection.get(), request.useGet ? "GET" : "POST",
                                           request.path.empty() ? nullptr : request.path.c_str(), "HTTP/1.1", nullptr,
                                           nullptr, flags, 0));
    if (!handles.request) {
        return;
    }
    const HINTERNET req = handles.request.get();
    SetTimeouts(req);
    const BOOL sent = HttpSendRequestA(req, request.headers.empty() ? nullptr : request.headers.c_str(),
                                       request.headers.empty() ? 0 : static_cast<DWORD>(request.headers.size()),
                                       request.body.empty() ? nullptr : const_cast<char*>(request.body.data()),
                                       static_cast<DWORD>(request.body.size()));
    if (!sent) {
        const DWORD code = GetLastError();
        x.error.set(static_cast<int32_t>(code), "Send http request failed");
        std::printf("%d", static_cast<int>(code));
        return;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        x.response.status = status;
    }
    x.result = request.skipResponse || ReadResponse(req, x.response);
}

}  // namespace

bool SendHttpRequest(HttpResponse& response, const HttpRequest& request, util::_FILE_ERROR& error) {
    response = HttpResponse{};
    error.reset();
    auto x = std::make_shared<Exchange>();
    x->request = request;
    try {
        std::thread([x] {
            Run(*x);
            std::lock_guard<std::mutex> hold(x->lock);
            x->done = true;
            x->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> hold(x->lock);
    if (!x->ended.wait_for(hold, std::chrono::milliseconds(request.deadlineMs), [&] { return x->done; })) {
        // Closing the root ends every wait of the request inside WinInet; the thread then
        // finishes on its own, and whatever it still fills in goes nowhere.
        x->closedOutside = true;
        if (x->root) {
            InternetCloseHandle(x->root);
            x->root = nullptr;
        }
        std::printf("http request past its deadline of %u ms\n", static_cast<unsigned>(request.deadlineMs));
        error.set(static_cast<int32_t>(ERROR_TIMEOUT), "Send http request failed");
        return false;
    }
    error = x->error;
    if (!x->result) {
        response.overLimit = x->response.overLimit;
        return false;
    }
    response = std::move(x->response);
    return true;
}

std::string AnsiToUtf8(const std::string& text) {
    // Up to the first zero, as the C text it stands for.
    return util::wide_to_utf8(util::codepage_to_wide(std::string(text.c_str())));
}
