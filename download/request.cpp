// The request layer's session: one libcurl easy handle reused from request to request.
#include "request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "redirects.h"
#include "request_heap.h"
#include "request_proxy.h"
#include "request_setup.h"

namespace util {

namespace {

// Compares by length because libcurl's header data has no terminating zero; a line shorter than
// the prefix is turned away before any byte past its end is read. The casts keep bytes above 127
// from reaching tolower as negative values, which is undefined.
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

}  // namespace

// Orders names without case, so "ETag" and "etag" are equivalent: neither sorts before the other.
bool header_name_less::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::string header_line(const std::string& name, const std::string& value) {
    // libcurl drops "Name:" (it means: remove the header); "Name;" sends it empty.
    return value.empty() ? name + ";" : name + ": " + value;
}

// Settings that last from request to request, together with the view of the running transfer.
// libcurl holds raw pointers into this object (error_text, current, this), so it must keep its
// address for as long as the handle is in use.
struct request_session::state {
    CURL* curl = nullptr;
    std::string url;
    header_map headers;
    curl_slist* header_list = nullptr;
    // Starts true so that the first perform builds the list; set_header raises it again.
    bool headers_dirty = true;
    bool ranged = false;
    int64_t range_start = 0;
    int64_t range_end = 0;
    // Negative when the full size is not known; names_the_range then skips that comparison.
    int64_t range_total = -1;
    long connect_timeout_ms = 0;
    long low_speed_bytes = 0;
    int64_t max_size = 0;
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
        std::string retry_after;
        // Cleared at every status line, so each answer of a redirect chain is judged afresh.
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

    // Builds libcurl's list from the map when a header has changed. libcurl does not copy the
    // list, so the handle still points at the freed one until perform sets CURLOPT_HTTPHEADER
    // again; the two must stay together.
    void rebuild_headers() {
        if (!headers_dirty) {
            return;
        }
        if (header_list) {
            curl_slist_free_all(header_list);
            header_list = nullptr;
        }
        for (const auto& [name, value] : headers) {
            // A failed append returns null and leaves the list as it was, so the head is replaced
            // on success alone and can still be freed.
            if (curl_slist* next = curl_slist_append(header_list, header_line(name, value).c_str())) {
                header_list = next;
            }
        }
        headers_dirty = false;
    }

    // Called by libcurl once per header line, status lines included. The stored values begin right
    // after the colon and still carry the leading space and the line ending.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<transfer*>(user);
        const size_t length = size * count;
        if (starts_with_nocase(data, length, "HTTP/")) {
            // A new answer starts (after a redirect or an interim answer): forget the last one.
            t->content_range.clear();
            t->retry_after.clear();
            t->status_checked = false;
        } else if (starts_with_nocase(data, length, "Content-Range:")) {
            t->content_range.assign(data + 14, length - 14);
        } else if (starts_with_nocase(data, length, "Retry-After:")) {
            t->retry_after.assign(data + 12, length - 12);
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
        // A 200 to a ranged request carries the whole file from its first byte, which would land
        // at the wrong offset. False makes on_body return 0, and libcurl ends the transfer with a
        // write error.
        if (ranged && (code == 200 || (code == 206 && !names_the_range(t->content_range)))) {
            t->response->range_mismatch = true;
            return false;
        }
        t->keep_body = code == 200 || code == 206;
        if (t->keep_body && !t->sink) {
            if (ranged) {
                // Both ends are inclusive: 100-199 reserves 100 bytes.
                t->response->text.reserve(static_cast<size_t>(range_end - range_start + 1));
            } else {
                curl_off_t announced = -1;
                curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
                // The announced length is the server's word, so beyond 64 MiB nothing is reserved
                // ahead and the text grows as data arrives. An unknown length is -1 and is skipped
                // too.
                if (announced > 0 && announced <= 64 * 1024 * 1024) {
                    t->response->text.reserve(static_cast<size_t>(announced));
                }
            }
        }
        return true;
    }

    // Takes each piece of body. Returning fewer bytes than were given aborts the transfer, which
    // is how a wrong range or a sink that returns false stops it.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<transfer*>(user);
        state* s = t->owner;
        const size_t length = size * count;
        if (!t->status_checked && !s->check_status(t)) {
            return 0;
        }
        // For the range 0-99 with 90 bytes received, a piece of 11 makes 101 and is refused before
        // any of it reaches the sink or the text.
        if (s->ranged && t->keep_body &&
            t->response->received + static_cast<int64_t>(length) > s->range_end - s->range_start + 1) {
            t->response->range_mismatch = true;  // more than was asked for: the server is not honouring the range
            return 0;
        }
        t->response->received += static_cast<int64_t>(length);
        // Bodies of other statuses are counted but dropped; reporting them as taken lets the
        // transfer finish normally with its status code.
        if (!t->keep_body) {
            return length;
        }
        if (t->sink) {
            return (*t->sink)(data, length) ? length : 0;
        }
        t->response->text.append(data, length);
        return length;
    }

    // A hook that returns false cancels: any nonzero result makes libcurl abort. The hook is not
    // tested here because perform installs this callback only when one is set.
    static int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto* s = static_cast<state*>(user);
        return s->progress(static_cast<int64_t>(total), static_cast<int64_t>(now)) ? 0 : 1;
    }

    // Fills response afresh; only the storage of its body is kept from an earlier request.
    void perform(const write_hook* sink, http_response& response) {
        // The string is moved out before the reset and cleared, which normally keeps its capacity,
        // so a caller that passes the same response again saves allocations.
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
        // libcurl may fail without writing a message, and an old text left here would then be
        // reported for the new failure.
        error_text[0] = '\0';

        aim_handle(curl, url);
        // The handle keeps its options between requests, so these are set each time, zeros
        // included, to replace the values of the request before. Zero turns off the low speed and
        // size limits and gives libcurl's default connect timeout.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_size));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_seconds);
        std::string range_text;
        if (ranged) {
            range_text = std::to_string(range_start) + "-" + std::to_string(range_end);
        }
        // Null removes the range an earlier request left on the handle.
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

        // A redirect's answer is not the one asked for: its few body bytes do not count.
        std::string final_url;
        const CURLcode result = static_cast<CURLcode>(
            perform_following_redirects(curl, url, final_url, [&response] { response.received = 0; }));
        // Read again after the transfer because check_status runs on body bytes alone; an answer
        // without a body, such as a 304, gets its status here.
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        response.status_code = code;
        // Stays -1 when the server announced no length.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK) {
            response.content_length = static_cast<int64_t>(announced);
        }
        response.too_large = result == CURLE_FILESIZE_EXCEEDED;
        if (result != CURLE_OK) {
            response.error.code = request_error_from_curl(result);
            response.error.message = error_text[0] ? error_text : curl_easy_strerror(result);
            // A refusal reported by tls_redusal_failure replaces the general libcurl error
            // recorded just above.
            if (request_failure refused = tls_refusal_failure(curl, result); refused.code != request_error::ok) {
                response.error = std::move(refused);
            }
        }
        // Comes last so that it overrides both the status and any error set before it.
        if (proxy_asks_authentication(curl)) {
            response.status_code = 407;
            response.error = {request_error::proxy_authentication_required, "proxy authentication required (407)"};
        }
        // Drops what was gathered before the mismatch showed. Pieces already handed to a sink
        // cannot be recalled, so a download's caller has to look at range_mismatch.
        if (response.range_mismatch) {
            response.text.clear();
        }
        response.retry_after = std::move(current.retry_after);
        // Lets go of the pointers to the caller's response and sink, which may not outlive this
        // call.
        current = transfer{};
    }
};

// When no handle can be had the object still exists: valid() is false and each request returns
// internal_error.
request_session::request_session() : s_(std::make_unique<state>()) {
    request_global_init();
    s_->curl = curl_easy_init();
    if (!s_->curl) {
        return;
    }
    CURL* c = s_->curl;
    prepare_handle(c, s_->ca_file, false);  // redirects are followed by the engine (redirects.h)
    // libcurl writes into this array during later transfers. It belongs to the heap-allocated
    // state, so moving the session does not move it.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s_->error_text);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, receive_buffer_size);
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
    // emplace leaves an existing entry untouched, so without the erase a new value would be lost.
    s_->headers.emplace(name, value);
    s_->headers_dirty = true;
}

// Merges into the headers already set; names missing from the argument keep their values.
void request_session::set_headers(const header_map& headers) {
    for (const auto& [name, value] : headers) {
        set_header(name, value);
    }
}

// Both ends are inclusive, and the range applies to every later request until clear_range.
void request_session::set_range(int64_t start, int64_t end, int64_t total) {
    s_->ranged = true;
    s_->range_start = start;
    s_->range_end = end;
    s_->range_total = total;
}

void request_session::clear_range() {
    s_->ranged = false;
}

// Without a positive duration both values become 0, which switches the check off.
void request_session::set_low_speed_limit(long bytes_per_second, long seconds) {
    s_->low_speed_bytes = seconds > 0 ? bytes_per_second : 0;
    s_->low_speed_seconds = seconds > 0 ? seconds : 0;
}

// Zero or less means no limit.
void request_session::set_max_size(int64_t bytes) {
    s_->max_size = bytes > 0 ? bytes : 0;
}

void request_session::set_ca_file(const std::string& path) {
    s_->ca_file = path;
    // Applied at once because perform does not set the trust options itself.
    if (s_->curl) {
        apply_tls_trust(s_->curl, s_->ca_file);
    }
}

// An empty hook turns progress reports off from the next request on.
void request_session::set_progress(progress_hook hook) {
    s_->progress = std::move(hook);
}

http_response request_session::get() {
    http_response response;
    s_->perform(nullptr, response);
    return response;
}

// Reuses the body storage of the response passed in; its other fields are overwritten.
void request_session::get(http_response& into) {
    s_->perform(nullptr, into);
}

// The sink receives bodies of 200 and 206 answers and response.text stays empty. For other
// statuses the sink is not called, so the caller must check status_code.
http_response request_session::download(const write_hook& write) {
    http_response response;
    s_->perform(&write, response);
    return response;
}

}  // namespace util
