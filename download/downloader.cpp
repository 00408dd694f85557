#include "downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "error.h"
#include "file_errors.h"
#include "redirects.h"
#include "request_setup.h"
#include "retry_policy.h"
#include "segment_retry.h"
#include "segment_store.h"

namespace util {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr long client_connect_timeout_ms = 3000;
constexpr long probe_min_connect_timeout_ms = 500;
constexpr long stream_min_connect_timeout_ms = 1000;
constexpr int64_t stream_block_size = 1048576;
// The single stream hands its body to the store in pieces of this size: every write costs a
// system call (and a lot more under Wine), the memory is one buffer.
constexpr size_t stream_write_piece = 1024 * 1024;

// A write that the disk or the folder refuses (full, denied, gone) is final for the whole
// attempt: every other worker would meet the same, and fetching on would only throw bytes
// away. The first such error ends the call; what was written stays for the next one.
struct local_fault_record {
    std::atomic<int> error{0};

    void note(const std::error_code& write_error, std::atomic<int32_t>& stop_flag) {
        int none = 0;
        error.compare_exchange_strong(none, write_error.value());
        int32_t was_running = running;
        stop_flag.compare_exchange_strong(was_running, local_fault);
    }
};

class elapsed_clock {
public:
    int64_t ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start_).count();
    }

private:
    clock_type::time_point start_ = clock_type::now();
};

bool is_error(const std::error_code& e, engine_error value) {
    return e.value() == static_cast<int>(value) && &e.category() == &error_category();
}

size_t on_probe_header(char* data, size_t size, size_t count, void* user) {
    auto* result = static_cast<probe_result*>(user);
    const size_t length = size * count;
    // Exact, case-sensitive names: any "Accept-Ranges:" line at all means range support.
    if (length >= 14 && std::memcmp(data, "Accept-Ranges:", 14) == 0) {
        result->accept_ranges.assign(data + 14, length - 14);
    } else if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        result->content_range.clear();  // a new answer (after a redirect): its own range only
    } else if (length >= 14 && std::memcmp(data, "Content-Range:", 14) == 0) {
        result->content_range.assign(data + 14, length - 14);
    }
    result->raw_headers.append(data, length);
    return length;
}

struct curl_cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct slist_cleanup {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The Retry-After a failed answer asks for, honoured for 503 and 429 only; 0 when none.
int64_t asked_pause_ms(const http_response& response) {
    if (response.error.code != request_error::ok || (response.status_code != 503 && response.status_code != 429)) {
        return 0;
    }
    return std::max<int64_t>(0, retry_after_ms(response.retry_after, std::time(nullptr)));
}

// The caller's progress callback asked during a pause of the probe or the single stream, where
// nothing else would notice a cancel: nothing has arrived (a retried stream starts at byte 0).
bool still_wanted(const progress_callback& callback) {
    return !callback || callback(download_status{0, 0});
}

bool probe_with_retries(const std::string& url, const download_options& options, const progress_callback& callback,
                        const elapsed_clock& clock, probe_result& probe, std::error_code& error) {
    long connect_timeout = options.timeout_ms;
    retry_pacer pacer(pacer_seed(0));
    for (;;) {
        error.clear();
        if (probe_server(url, options, connect_timeout, probe, error)) {
            return true;
        }
        if (!is_error(error, engine_error::network_transient)) {
            return false;
        }
        // The next probe only when it can start within the budget.
        const int64_t pause = pacer.next_pause_ms();
        if (clock.ms() + pause >= options.timeout_ms) {
            return false;
        }
        if (!pause_asking(pause, options.progress_interval_ms, [&] { return still_wanted(callback); })) {
            error = make_error(engine_error::cancelled);
            return false;
        }
        const int64_t elapsed = clock.ms();
        connect_timeout = std::max<long>(static_cast<long>(options.timeout_ms - elapsed), probe_min_connect_timeout_ms);
    }
}

// When the store is done with: a complete file becomes the target, anything else stays on disk
// for the next call.
void finalise(segment_store& store, std::error_code& error) {
    if (!store.is_open()) {
        return;
    }
    std::error_code close_error;
    if (!store.close(!error, close_error) && !error) {
        error = close_error;
    }
}

// A pre-sized temporary file without its side file cannot be resumed: the store refuses to
// open it. That happens when the process ended between the pre-sizing and the first save, or
// between a save's deletion of the old side file and its move of the new one into place (the
// staging file is then complete). Recover the staged copy, or start afresh.
void recover_leftovers(const std::wstring& target) {
    _FILE_ERROR fe;
    const std::wstring temp = temp_file_path(target);
    const std::wstring meta = progress_file_path(target);
    if (!file_exists(temp, fe) || file_exists(meta, fe)) {
        return;
    }
    const std::wstring staging = progress_staging_path(target);
    if (file_exists(staging, fe) && file_move(staging, meta, fe)) {
        return;
    }
    file_delete(temp, fe);
}

// One stream keeps no range bookkeeping and always starts at byte 0, so nothing of an earlier
// attempt can be reused; an old pre-sized temporary file would even make the store refuse it.
void discard_leftovers(const std::wstring& target) {
    _FILE_ERROR fe;
    file_delete(temp_file_path(target), fe);
    file_delete(progress_file_path(target), fe);
    file_delete(progress_staging_path(target), fe);
    file_delete(progress_spare_path(target), fe);
}

void run_worker(const std::string& url, const download_options& options, std::atomic<int32_t>& stop_flag,
                stop_signal& signal, std::atomic<bool>& range_refused, segment_store& store, worker_status& status,
                uint64_t seed, local_fault_record& fault) {
    status.state.store(worker_state::running);
    std::error_code error;
    retry_pacer pacer(seed);
    try {
        auto client = make_client(options, url);
        // A stop (cancel or give-up) ends the segment in flight too, not only the next one: at a
        // slow rate a 256 KiB segment takes many seconds, and the window removes the files as
        // soon as the user has confirmed the exit.
        client->set_progress([&stop_flag](int64_t, int64_t) { return stop_flag.load() == running; });
        // The answer, with its body buffer, lives as long as the worker, like the session and
        // its handle: one block of a segment's size per worker, not one per segment (large
        // blocks come straight from the system and go back to it, which costs page faults
        // every time).
        http_response response;
        response.text.reserve(static_cast<size_t>(options.block_size));
        for (;;) {
            if (stop_flag.load() != running || range_refused.load()) {
                break;
            }
            segment seg;
            if (!store.take(seg)) {
                break;
            }
            client->set_range(seg.start, seg.end, store.total_size());
            std::error_code write_error;
            client->get(response);
            if (answer_refuses_range(response)) {
                store.release(seg);
                range_refused.store(true);
                break;
            }
            if (response.status_code == 206 && !response.text.empty()) {
                store.write(seg, response.text.data(), static_cast<int64_t>(response.text.size()), write_error);
            }
            if (write_error) {
                fault.note(write_error, stop_flag);
            }
            const segment_verdict verdict = judge_segment(response, write_error, stop_flag, error);
            status.error.store(error.value());
            store.release(seg);
            if (verdict != segment_verdict::again) {
                break;
            }
            // A transient failure is followed by a pause, whose segment is free for the others
            // meanwhile; a stop ends the pause at once. Only an answer that arrived whole starts
            // the series of pauses again: a server that cuts every answer after a few bytes is
            // paced like one that sends none.
            const failure_kind kind = response_verdict(response).kind;
            if (kind == failure_kind::none && response.status_code == 206) {
                pacer.reset();
            } else if (kind == failure_kind::transient) {
                signal.pause(pacer.next_pause_ms(asked_pause_ms(response)));
            }
        }
    } catch (...) {
        error = make_error(engine_error::failed);
    }
    status.error.store(error.value());
    status.state.store(error ? worker_state::failed : worker_state::finished);
}

enum class segmented_outcome { done, use_single_stream };

segmented_outcome run_segmented(const std::string& url, const std::wstring& target, const progress_callback& callback,
                                const download_options& options, int64_t content_length, const elapsed_clock& clock,
                                std::error_code& error) {
    segment_store store;
    if (!store.set_size(content_length, options.block_size)) {
        error = make_error(engine_error::failed);
        return segmented_outcome::done;
    }
    recover_leftovers(target);
    if (!store.open(target, error)) {
        finalise(store, error);
        return segmented_outcome::done;
    }
    {
        // From now on the pre-sized temporary file always has a side file next to it.
        std::error_code ignored;
        store.save_progress(ignored);
    }

    std::atomic<int32_t> stop_flag{running};
    stop_signal signal(stop_flag);
    std::atomic<bool> range_refused{false};
    local_fault_record fault;
    const size_t count = static_cast<size_t>(options.thread_count);
    std::vector<worker_status> workers(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i) {
            threads.emplace_back(run_worker, std::cref(url), std::cref(options), std::ref(stop_flag), std::ref(signal),
                                 std::ref(range_refused), std::ref(store), std::ref(workers[i]), pacer_seed(i + 1),
                                 std::ref(fault));
        }
    } catch (...) {
        stop_flag.exchange(all_failed);
        signal.wake();
        error = make_error(engine_error::failed);
    }

    auto save_timer = clock_type::now();
    size_t watched = 0;
    while (!error) {
        if (stop_flag.load() != running || store.is_complete() || range_refused.load()) {
            break;
        }
        if (workers[watched].state.load() == worker_state::finished && ++watched >= count) {
            break;
        }
        if (workers_gave_up(workers, watched, clock.ms(), options.timeout_ms)) {
            stop_flag.exchange(all_failed);
            signal.wake();
            error = make_error(give_up_error(workers));
            break;
        }
        if (callback) {
            const download_status status{content_length, store.downloaded.load()};
            if (!callback(status)) {
                stop_flag.exchange(cancelled_by_callback);
                signal.wake();
                error = make_error(engine_error::cancelled);
                break;
            }
        }
        if (clock_type::now() - save_timer >= std::chrono::milliseconds(options.save_interval_ms)) {
            std::error_code save_error;
            if (!store.save_progress(save_error)) {
                save_timer = clock_type::now();
            }
        }
        // Workers stop on their own when nothing is left to take or an answer says stop; once
        // none is running nobody will finish the file.
        const bool any_running = std::any_of(workers.begin(), workers.end(), [](const worker_status& w) {
            const worker_state state = w.state.load();
            return state == worker_state::starting || state == worker_state::running;
        });
        if (!any_running) {
            break;
        }
        std::this_thread::sleep_until(clock_type::now() + std::chrono::milliseconds(options.progress_interval_ms));
    }
    // Nothing is left for a pausing worker to do once the loop has ended.
    signal.finish();
    for (auto& t : threads) {
        t.join();
    }

    const bool complete = store.is_complete();
    if (!complete && fault.error.load() != 0) {
        error = make_error(fault.error.load());
    }
    if (!error && range_refused.load() && !complete) {
        std::error_code ignored;
        store.close(false, ignored);
        return segmented_outcome::use_single_stream;
    }
    if (!error && !complete) {
        const int worst = most_frequent_error(workers, false);
        error = make_error(worst != 0 ? worst : static_cast<int>(engine_error::failed));
    }
    if (!complete) {
        // Whatever arrived since the last save stays usable by the next call.
        std::error_code ignored;
        store.save_progress(ignored);
    }
    finalise(store, error);
    return segmented_outcome::done;
}

int64_t size_bound(const std::wstring& target, const download_options& options) {
    int64_t bound = options.max_size > 0 ? options.max_size : INT64_MAX;
    const size_t cut = target.find_last_of(L"\\/");
    const int64_t free_bytes =
        volume_free_bytes(cut == std::wstring::npos ? std::wstring(L".") : target.substr(0, cut + 1));
    if (free_bytes >= 0) {
        bound = std::min(bound, std::max<int64_t>(free_bytes - std::max<int64_t>(options.free_space_margin, 0), 0));
    }
    return bound;
}

bool run_single_stream(const std::string& url, const std::wstring& target, const progress_callback& callback,
                       const download_options& options, int64_t content_length, int64_t bound,
                       const elapsed_clock& clock, std::error_code& error) {
    auto client = make_client(options, url);
    client->set_connect_timeout_ms(options.timeout_ms);
    std::atomic<int32_t> stop_flag{running};
    // The answer's own announcement, when there was no probe to refuse it, is refused at its
    // header.
    client->set_max_size(bound < INT64_MAX ? bound : 0);
    client->set_progress([&callback, &stop_flag](int64_t total, int64_t now) {
        if (!callback) {
            return true;
        }
        if (!callback(download_status{total, now})) {
            stop_flag.exchange(cancelled_by_callback);
            return false;
        }
        return true;
    });

    segment_store store;
    if (!store.set_size(content_length, stream_block_size)) {
        error = make_error(engine_error::failed);
        return false;
    }
    // The files of an earlier segmented download (one whose server now cuts its ranges short,
    // or the other address's) are replaced only once this stream has a body to write: a stream
    // that fails before its first byte leaves them to the next call, which may resume them.
    std::error_code open_error;
    const auto open_store = [&]() {
        if (store.is_open()) {
            return true;
        }
        discard_leftovers(target);
        return store.open(target, open_error);
    };

    std::string piece;
    piece.reserve(stream_write_piece);
    retry_pacer pacer(pacer_seed(0));
    for (;;) {
        // Each attempt is judged on its own: a retry that succeeds must not inherit the
        // transient error that caused it.
        error.clear();
        std::error_code write_error;
        int64_t stored = 0;
        bool too_long = false;
        bool past_bound = false;
        piece.clear();
        auto flush = [&]() {
            if (piece.empty()) {
                return true;
            }
            if (!open_store()) {
                write_error = open_error;
                return false;
            }
            if (!store.append(piece.data(), static_cast<int64_t>(piece.size()), write_error)) {
                return false;
            }
            stored += static_cast<int64_t>(piece.size());
            piece.clear();
            return true;
        };
        const http_response response = client->download([&](const char* data, size_t length) {
            const int64_t after = stored + static_cast<int64_t>(piece.size() + length);
            past_bound = after > bound;  // a stream without end
            if ((content_length >= 0 && after > content_length) || past_bound) {
                too_long = true;  // or the resource changed since the probe
                return false;
            }
            piece.append(data, length);
            return piece.size() < stream_write_piece || flush();
        });
        if (!too_long && !write_error) {
            flush();
        }
        if (too_long) {
            error = make_error(past_bound ? engine_error::disk_full : engine_error::failed);
            return false;
        }
        const bool stop = classify_response(response, write_error, stop_flag, error);
        if (response.too_large || response.content_length > bound) {
            error = make_error(engine_error::disk_full);
            return false;
        }
        if (stop) {
            if (!error) {
                error = make_error(engine_error::failed);  // a stop is never a finished file
            }
            return false;
        }
        if (response_verdict(response).kind == failure_kind::transient && clock.ms() < options.timeout_ms) {
            // The next request only when it can start within the budget.
            const int64_t pause = pacer.next_pause_ms(asked_pause_ms(response));
            if (clock.ms() + pause >= options.timeout_ms) {
                break;
            }
            if (!pause_asking(pause, options.progress_interval_ms, [&] { return still_wanted(callback); })) {
                stop_flag.exchange(cancelled_by_callback);
                error = make_error(engine_error::cancelled);
                break;
            }
            client->set_connect_timeout_ms(
                std::max<long>(static_cast<long>(options.timeout_ms - clock.ms()), stream_min_connect_timeout_ms));
            // Start over at byte 0 instead of appending a second copy after the first bytes.
            std::error_code rewind_error;
            if (store.is_open() && !store.rewind(rewind_error)) {
                error = rewind_error;
                break;
            }
            continue;
        }
        if (!error) {
            // Complete means: a 200 answer that ended cleanly and, when the size was announced
            // by the probe, exactly that many bytes.
            const bool answered = response.status_code == 200 || response.status_code == 206;
            // An empty body wrote nothing: its (empty) file is made now.
            if (answered && !open_store()) {
                error = open_error;
                break;
            }
            const bool sized_ok = content_length < 0 || store.mark_appended_complete();
            if (!answered || !sized_ok) {
                error = make_error(engine_error::failed);
            }
        }
        break;
    }
    finalise(store, error);
    return !error;
}

}  // namespace

download_options::download_options()
    : thread_count(4),
      progress_interval_ms(100),
      block_size(262144),
      timeout_ms(5000),
      stall_timeout_s(30),
      save_interval_ms(5000),
      max_size(0),
      free_space_margin(256LL << 20),
      expected_size(-1) {}

bool probe_server(const std::string& url, const download_options& options, long connect_timeout_ms,
                  probe_result& result, std::error_code& error) {
    error.clear();
    try {
        request_global_init();
        std::unique_ptr<CURL, curl_cleanup> curl(curl_easy_init());
        if (!curl) {
            error = make_error(engine_error::failed);
            return false;
        }
        std::unique_ptr<curl_slist, slist_cleanup> list;
        for (const auto& [name, value] : options.headers) {
            curl_slist* next = curl_slist_append(list.get(), header_line(name, value).c_str());
            if (next) {
                list.release();
                list.reset(next);
            }
        }
        CURL* c = curl.get();
        // The engine follows redirects itself (redirects.h), asking the proxy rule for every hop.
        prepare_handle(c, options.ca_file, false);
        aim_handle(c, url);
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);  // after aim_handle's GET, which would undo it
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_probe_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &result);
        curl_easy_setopt(c, CURLOPT_RANGE, "0-");
        if (options.stall_timeout_s > 0) {
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout_s));
        }

        const CURLcode res = static_cast<CURLcode>(perform_following_redirects(c, url, result.final_url));
        if (proxy_asks_authentication(c)) {
            // A refused tunnel looks like a receive error to libcurl; it is not worth retrying.
            http_response refused;
            refused.status_code = 407;
            refused.error = {request_error::proxy_authentication_required, "proxy authentication required (407)"};
            print_request_error(refused);
            error = make_error(engine_error::failed);
            return false;
        }
        if (request_failure refusal = tls_refusal_failure(c, res); refusal.code != request_error::ok) {
            // A certificate or protocol refusal is final: no retry within the budget.
            http_response refused;
            refused.error = std::move(refusal);
            print_request_error(refused);
            error = make_error(engine_error::failed);
            return false;
        }
        if (res == CURLE_OK) {
            long code = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
            if (code == 200 || code == 206) {
                curl_off_t length = -1;
                curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                result.content_length = static_cast<int64_t>(length);
                // A ranged answer's length is that of the range; the resource's size is the
                // Content-Range total (not known for "*" or a value of another form).
                if (!result.content_range.empty()) {
                    content_range range;
                    result.content_length = parse_content_range(result.content_range, range) ? range.total : -1;
                }
                if (code == 206 && result.accept_ranges.empty()) {
                    result.accept_ranges = "bytes";
                }
            }
            return true;
        }
        // The same table as for every other request: a refused connection or an empty reply is
        // as transient here as for a worker.
        error = make_error(transport_verdict(request_error_from_curl(res)).error);
        return false;
    } catch (...) {
        error = make_error(engine_error::failed);
        return false;
    }
}

std::shared_ptr<request_session> make_client(const download_options& options, const std::string& url) {
    auto client = std::make_shared<request_session>();
    client->set_url(url);
    client->set_connect_timeout_ms(client_connect_timeout_ms);
    client->set_header("Connection", "keep-alive");
    client->set_headers(options.headers);
    client->set_ca_file(options.ca_file);
    client->set_low_speed_limit(1, options.stall_timeout_s);
    return client;
}

bool download_file(const std::string& url, const std::wstring& target, const progress_callback& callback,
                   download_options options, std::error_code& error) {
    error.clear();
    // A block of no bytes cannot split a file; refused before anything is asked or touched,
    // so that the files of an interrupted download stay for a call with sound options. One
    // stream (one thread) uses a fixed block of its own and takes any.
    if (options.thread_count > 1 && options.block_size <= 0) {
        error = make_error(engine_error::failed);
        return false;
    }
    const elapsed_clock clock;
    request_global_init();
    // The probe and every worker's connection trust one reading of the system's stores.
    const trust_reading_scope trust_reading;

    probe_result probe;
    if (options.thread_count > 1 && !probe_with_retries(url, options, callback, clock, probe, error)) {
        return false;
    }
    if (options.expected_size >= 0) {
        if (probe.content_length != -1 && probe.content_length != options.expected_size) {
            std::printf("Request Error: the server announces %lld bytes, %lld are expected\n",
                        static_cast<long long>(probe.content_length), static_cast<long long>(options.expected_size));
            error = make_error(engine_error::failed);
            return false;
        }
    }
    // Unannounced (one stream, or no size in the probe's answer): the stream is held to the
    // expected size; segments are only ever cut from an announced one.
    const int64_t stream_length = options.expected_size >= 0 ? options.expected_size : probe.content_length;

    _FILE_ERROR fe;
    if (file_exists(target, fe)) {
        file_delete(target, fe);
    }
    if (fe.code != 0) {
        error = map_file_error(fe.code, target);
        return false;
    }

    // A server may announce (or stream) anything: the file is never let grow past the caller's
    // bound or the free space of its volume less the margin, so a lying server cannot fill
    // the disk. An announced size above that is refused before the file is made.
    int64_t bound = size_bound(target, options);
    if (options.expected_size >= 0) {
        bound = std::min(bound, options.expected_size);
    }
    if (probe.content_length > bound) {
        error = make_error(engine_error::disk_full);
        return false;
    }
    const bool segmented = probe.content_length != -1 &&
                           probe.content_length > static_cast<int64_t>(options.block_size) &&
                           !probe.accept_ranges.empty();
    if (segmented) {
        // The probe has followed the address's redirects: every segment asks the final address
        // itself instead of being sent the same way again.
        const std::string& segments_url = probe.final_url.empty() ? url : probe.final_url;
        if (run_segmented(segments_url, target, callback, options, probe.content_length, clock, error) ==
            segmented_outcome::done) {
            return !error;
        }
        // The server announced ranges but does not serve them: take the body in one stream.
    }
    return run_single_stream(url, target, callback, options, stream_length, bound, clock, error);
}

}  // namespace util
