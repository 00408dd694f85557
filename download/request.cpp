#include "request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "proxy.h"
#include "tls_refusal.h"

namespace util {

namespace {

// libcurl hands the body over in pieces of this size at most. Large pieces keep the number of
// write calls low, which matters on Windows (and a lot under Wine).
constexpr long receive_buffer_size = 512 * 1024;

// Redirects: as many as a browser would follow, credentials never sent to another host, and
// a POST stays a POST on 301, 302 and 303.
constexpr long max_redirects = 50;

bool starts_with_nocase(const char* line, size_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (length < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Digits at value[i...] -> number; false when there are none or the number overflows.
bool read_number(const std::string& value, size_t& i, int64_t& out) {
    out = 0;
    const size_t begin = i;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        if (out > (INT64_MAX - 9) / 10) {
            return false;
        }
        out = out * 10 + (value[i] - '0');
    }
    return i > begin;
}

}  // namespace

request_error request_error_from_curl(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK:
        return request_error::ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return request_error::unsupported_protocol;
    case CURLE_URL_MALFORMAT:
        return request_error::invalid_url_format;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return request_error::proxy_resolution_failure;
    case CURLE_COULDNT_RESOLVE_HOST:
        return request_error::host_resolution_failure;
    case CURLE_COULDNT_CONNECT:
        return request_error::connection_failure;
    case CURLE_OPERATION_TIMEDOUT:
        return request_error::operation_timedout;
    case CURLE_SSL_CONNECT_ERROR:
        return request_error::ssl_connect_error;
    case CURLE_PEER_FAILED_VERIFICATION:
        return request_error::ssl_remote_certificate_error;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return request_error::request_cancelled;
    case CURLE_GOT_NOTHING:
        return request_error::empty_response;
    case CURLE_SEND_ERROR:
        return request_error::network_send_failure;
    case CURLE_RECV_ERROR:
        return request_error::network_receive_error;
    case CURLE_SSL_CERTPROBLEM:
        return request_error::ssl_local_certificate_error;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return request_error::generic_ssl_error;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return request_error::ssl_cacert_error;
    case CURLE_TOO_MANY_REDIRECTS:
        return request_error::too_many_redirects;
    default:
        return request_error::internal_error;
    }
}

request_failure tls_refusal_failure(void* curl_handle, int curl_code) {
    const tls_refusal refusal = tls_refusal_of(curl_handle, curl_code);
    if (refusal == tls_refusal::none) {
        return {};
    }
    return {request_error::tls_refused, std::string("TLS refused: ") + tls_refusal_reason(refusal)};
}

bool parse_content_range(const std::string& value, content_range& out) {
    out = content_range{};
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) {
        ++i;
    }
    if (value.compare(i, 6, "bytes ") != 0) {
        return false;
    }
    i += 6;
    while (i < value.size() && value[i] == ' ') {
        ++i;
    }
    content_range r;
    if (!read_number(value, i, r.first) || i >= value.size() || value[i++] != '-' || !read_number(value, i, r.last) ||
        i >= value.size() || value[i++] != '/') {
        return false;
    }
    if (i < value.size() && value[i] == '*') {
        ++i;
    } else if (!read_number(value, i, r.total)) {
        return false;
    }
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n')) {
        ++i;
    }
    if (i != value.size() || r.first > r.last || (r.total >= 0 && r.last >= r.total)) {
        return false;
    }
    out = r;
    return true;
}

void restrict_protocols(void* curl_handle, const std::string& url) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    const bool tls = url.size() >= 8 && starts_with_nocase(url.data(), url.size(), "https://");
    const char* schemes = tls ? "https" : "http,https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
}

bool header_name_less::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::string header_line(const std::string& name, const std::string& value) {
    // libcurl drops "Name:" (it means: remove the header); "Name;" sends it empty.
    return value.empty() ? name + ";" : name + ": " + value;
}

namespace {

heap_functions underlying_heap = {std::malloc, std::free, std::realloc, std::calloc};
std::atomic<bool> heap_fixed{false};

// libcurl (7.88) allocates an easy handle's receive buffer when a transfer connects and frees
// it when the transfer is done, so a worker that reuses its handle for every segment still got
// a fresh 512 KiB block per segment. Heaps hand blocks of that size straight to and from the
// system (Wine's and Windows' heaps through VirtualAlloc / VirtualFree), and every such block
// costs page faults and, when it is unmapped, TLB shoot-downs on all threads. The blocks of
// exactly that size are therefore kept in a few slots and handed out again; everything else
// goes to the heap. A slot's block is never given back: there are at most as many as handles
// transferring at once.
class receive_buffer_pool {
public:
    // libcurl asks for the buffer size plus one byte for a terminating zero.
    static constexpr size_t block_bytes = static_cast<size_t>(receive_buffer_size) + 1;

    void* take() {
        for (slot& s : slots_) {
            int expected = idle;
            if (s.state.compare_exchange_strong(expected, busy, std::memory_order_acquire)) {
                return s.block;
            }
        }
        for (slot& s : slots_) {
            int expected = empty;
            if (s.state.compare_exchange_strong(expected, filling, std::memory_order_acquire)) {
                s.block = underlying_heap.allocate(block_bytes);
                s.state.store(s.block ? busy : empty, std::memory_order_release);
                if (s.block) {
                    return s.block;
                }
                break;
            }
        }
        return underlying_heap.allocate(block_bytes);  // all slots in use: an ordinary block
    }

    // False when p is not one of the slots' blocks.
    bool give_back(void* p) {
        slot* s = find(p);
        if (s) {
            s->state.store(idle, std::memory_order_release);
        }
        return s != nullptr;
    }

    bool owns(void* p) { return find(p) != nullptr; }

private:
    enum : int { empty = 0, filling = 1, busy = 2, idle = 3 };
    struct slot {
        std::atomic<int> state{empty};
        void* block = nullptr;  // written only while filling; stays until the process ends
    };
    // A block is handed out only in the busy state, and its slot's pointer is written only
    // before that (filling): reading the pointer of a busy slot races with nothing.
    slot* find(void* p) {
        for (slot& s : slots_) {
            if (s.state.load(std::memory_order_acquire) == busy && s.block == p) {
                return &s;
            }
        }
        return nullptr;
    }

    slot slots_[16];
};

receive_buffer_pool receive_buffers;

void* curl_malloc(size_t size) {
    return size == receive_buffer_pool::block_bytes ? receive_buffers.take() : underlying_heap.allocate(size);
}

void curl_free(void* p) {
    if (p && !receive_buffers.give_back(p)) {
        underlying_heap.release(p);
    }
}

void* curl_realloc(void* p, size_t size) {
    if (!p) {
        return curl_malloc(size);
    }
    if (!receive_buffers.owns(p)) {
        return underlying_heap.reallocate(p, size);
    }
    if (size == receive_buffer_pool::block_bytes) {
        return p;
    }
    // A pooled block changing size (a buffer size set between transfers): move it out.
    void* moved = curl_malloc(size);
    if (moved) {
        std::memcpy(moved, p, std::min(size, receive_buffer_pool::block_bytes));
        receive_buffers.give_back(p);
    }
    return moved;
}

char* curl_strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(curl_malloc(size));
    if (copy) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void* curl_calloc(size_t count, size_t size) {
    if (count != 0 && size > SIZE_MAX / count) {
        return nullptr;
    }
    if (count * size == receive_buffer_pool::block_bytes) {
        void* p = receive_buffers.take();
        if (p) {
            std::memset(p, 0, count * size);
        }
        return p;
    }
    return underlying_heap.allocate_zeroed(count, size);
}

}  // namespace

void set_request_heap(const heap_functions& heap) {
    if (!heap_fixed.load()) {
        underlying_heap = heap;
    }
}

void request_global_init() {
    static const bool done = [] {
        heap_fixed.store(true);
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_malloc, curl_free, curl_realloc, curl_strdup, curl_calloc);
        return true;
    }();
    (void)done;
}

void apply_proxy(void* curl_handle, const std::string& url) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    const proxy_route route = proxy_for_url(url);
    if (!route.decided) {
        return;
    }
    // An empty proxy means direct, and keeps libcurl from reading proxy environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, route.no_proxy.empty() ? nullptr : route.no_proxy.c_str());
    static const bool sspi = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSPI) != 0;
    if (sspi && !route.proxy.empty()) {
        // Empty user and password: SSPI answers with the logged-on user's credentials.
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
    }
}

bool proxy_asks_authentication(void* curl_handle) {
    CURL* curl = static_cast<CURL*>(curl_handle);
    long connect_code = 0;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return connect_code == 407 || code == 407;
}

struct request_session::state {
    CURL* curl = nullptr;
    std::string url;
    header_map headers;
    curl_slist* header_list = nullptr;
    bool headers_dirty = true;
    bool ranged = false;
    int64_t range_start = 0;
    int64_t range_end = 0;
    int64_t range_total = -1;
    long connect_timeout_ms = 0;
    long low_speed_bytes = 0;
    long low_speed_seconds = 0;
    std::string ca_file;
    progress_hook progress;
    char error_text[CURL_ERROR_SIZE] = {};

    // One transfer's view, reset before each perform.
    struct transfer {
        state* owner = nullptr;
        http_response* response = nullptr;
        const write_hook* sink = nullptr;  // download(): pieces go here
        std::string content_range;
        bool status_checked = false;
        bool keep_body = false;
    } current;

    ~state() {
        if (header_list) {
            curl_slist_free_all(header_list);
        }
        if (curl) {
            curl_easy_cleanup(curl);
        }
    }

    void rebuild_headers() {
        if (!headers_dirty) {
            return;
        }
        if (header_list) {
            curl_slist_free_all(header_list);
            header_list = nullptr;
        }
        for (const auto& [name, value] : headers) {
            if (curl_slist* next = curl_slist_append(header_list, header_line(name, value).c_str())) {
                header_list = next;
            }
        }
        headers_dirty = false;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<transfer*>(user);
        const size_t length = size * count;
        if (starts_with_nocase(data, length, "HTTP/")) {
            // A new answer starts (after a redirect or an interim answer): forget the last one.
            t->content_range.clear();
            t->status_checked = false;
        } else if (starts_with_nocase(data, length, "Content-Range:")) {
            t->content_range.assign(data + 14, length - 14);
        }
        return length;
    }

    // A 206 must name exactly the asked range, and the size the caller expects: an answer of
    // another end would leave the rest of the segment to be asked again piece by piece, one of
    // another total is for a file that changed.
    bool names_the_range(const std::string& value) const {
        content_range r;
        return parse_content_range(value, r) && r.first == range_start && r.last == range_end &&
               (range_total < 0 || r.total == range_total);
    }

    // Decides at the first body byte what to do with the body of this answer.
    bool check_status(transfer* t) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        t->response->status_code = code;
        t->status_checked = true;
        if (ranged && (code == 200 || (code == 206 && !names_the_range(t->content_range)))) {
            t->response->range_mismatch = true;
            return false;
        }
        t->keep_body = code == 200 || code == 206;
        if (t->keep_body && !t->sink) {
            if (ranged) {
                t->response->text.reserve(static_cast<size_t>(range_end - range_start + 1));
            } else {
                curl_off_t announced = -1;
                curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
                if (announced > 0 && announced <= 64 * 1024 * 1024) {
                    t->response->text.reserve(static_cast<size_t>(announced));
                }
            }
        }
        return true;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<transfer*>(user);
        state* s = t->owner;
        const size_t length = size * count;
        if (!t->status_checked && !s->check_status(t)) {
            return 0;
        }
        if (s->ranged && t->keep_body &&
            t->response->received + static_cast<int64_t>(length) > s->range_end - s->range_start + 1) {
            t->response->range_mismatch = true;  // more than was asked for: the server is not honouring the range
            return 0;
        }
        t->response->received += static_cast<int64_t>(length);
        if (!t->keep_body) {
            return length;
        }
        if (t->sink) {
            return (*t->sink)(data, length) ? length : 0;
        }
        t->response->text.append(data, length);
        return length;
    }

    static int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto* s = static_cast<state*>(user);
        return s->progress(static_cast<int64_t>(total), static_cast<int64_t>(now)) ? 0 : 1;
    }

    // Fills response afresh; only the storage of its body is kept from an earlier request.
    void perform(const write_hook* sink, http_response& response) {
        std::string storage = std::move(response.text);
        storage.clear();
        response = http_response{};
        response.text = std::move(storage);
        if (!curl) {
            response.error = {request_error::internal_error, "no libcurl handle"};
            return;
        }
        rebuild_headers();
        current = transfer{};
        current.owner = this;
        current.response = &response;
        current.sink = sink;
        error_text[0] = '\0';

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        apply_proxy(curl, url);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        restrict_protocols(curl, url);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_seconds);
        std::string range_text;
        if (ranged) {
            range_text = std::to_string(range_start) + "-" + std::to_string(range_end);
        }
        curl_easy_setopt(curl, CURLOPT_RANGE, ranged ? range_text.c_str() : nullptr);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &state::on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &current);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &state::on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &current);
        if (progress) {
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &state::on_progress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        } else {
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
        }

        const CURLcode result = curl_easy_perform(curl);
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        response.status_code = code;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK) {
            response.content_length = static_cast<int64_t>(announced);
        }
        if (result != CURLE_OK) {
            response.error.code = request_error_from_curl(result);
            response.error.message = error_text[0] ? error_text : curl_easy_strerror(result);
            if (request_failure refused = tls_refusal_failure(curl, result); refused.code != request_error::ok) {
                response.error = std::move(refused);
            }
        }
        if (proxy_asks_authentication(curl)) {
            response.status_code = 407;
            response.error = {request_error::proxy_authentication_required, "proxy authentication required (407)"};
        }
        if (response.range_mismatch) {
            response.text.clear();
        }
        current = transfer{};
    }
};

request_session::request_session() : s_(std::make_unique<state>()) {
    request_global_init();
    s_->curl = curl_easy_init();
    if (!s_->curl) {
        return;
    }
    CURL* c = s_->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for time-outs
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s_->error_text);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, receive_buffer_size);
    apply_tls_trust(c, s_->ca_file);
}

request_session::~request_session() = default;
request_session::request_session(request_session&&) noexcept = default;
request_session& request_session::operator=(request_session&&) noexcept = default;

bool request_session::valid() const {
    return s_->curl != nullptr;
}

void request_session::set_url(const std::string& url) {
    s_->url = url;
}

void request_session::set_connect_timeout_ms(long ms) {
    s_->connect_timeout_ms = ms;
}

void request_session::set_header(const std::string& name, const std::string& value) {
    // Erase first: assignment through the map would keep the old spelling of the name.
    s_->headers.erase(name);
    s_->headers.emplace(name, value);
    s_->headers_dirty = true;
}

void request_session::set_headers(const header_map& headers) {
    for (const auto& [name, value] : headers) {
        set_header(name, value);
    }
}

void request_session::set_range(int64_t start, int64_t end, int64_t total) {
    s_->ranged = true;
    s_->range_start = start;
    s_->range_end = end;
    s_->range_total = total;
}

void request_session::clear_range() {
    s_->ranged = false;
}

void request_session::set_low_speed_limit(long bytes_per_second, long seconds) {
    s_->low_speed_bytes = seconds > 0 ? bytes_per_second : 0;
    s_->low_speed_seconds = seconds > 0 ? seconds : 0;
}

void request_session::set_ca_file(const std::string& path) {
    s_->ca_file = path;
    if (s_->curl) {
        apply_tls_trust(s_->curl, s_->ca_file);
    }
}

void request_session::set_progress(progress_hook hook) {
    s_->progress = std::move(hook);
}

http_response request_session::get() {
    http_response response;
    s_->perform(nullptr, response);
    return response;
}

void request_session::get(http_response& into) {
    s_->perform(nullptr, into);
}

http_response request_session::download(const write_hook& write) {
    http_response response;
    s_->perform(&write, response);
    return response;
}

}  // namespace util
