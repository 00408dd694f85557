// The download engine's entry point: fetches one HTTP(S) URL into one target file. A probe
// asks for the size and range support; a file larger than one block on a range-capable server
// is fetched as fixed-size segments by several worker threads into a pre-sized temporary file
// (segment_store), otherwise as one streamed GET. An interrupted download resumes from the
// store's side file on the next call with the same target.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "request.h"
#include "segment_retry.h"

namespace util {

struct download_status {
    int64_t total = 0;       // expected size; single-stream: the current answer's announced size (0: none)
    int64_t downloaded = 0;  // bytes received and written so far
};

// Receives the progress; returns true to go on, false to stop the download.
using progress_callback = std::function<bool(const download_status&)>;

struct download_options {
    download_options();

    int32_t thread_count;          // workers in segmented mode; 1 or less: no probe, one stream
    int32_t progress_interval_ms;  // period of the segmented wait loop and of its callback
    int32_t block_size;            // segment length; a file must be larger to be segmented; 0 or
                                   // less is refused before anything is asked or touched
    int32_t timeout_ms;            // budget for retrying transient failures, from the call's start
    header_map headers;            // sent with every request, replacing defaults of the same name

    // A request that receives less than one byte per second for this long is aborted and its
    // segment handed out again; without it a silent connection would hold a worker (and the
    // installation) for ever. 0 switches the limit off.
    int32_t stall_timeout_s;
    // The side file is first written this long after the transfer started, then on every
    // period of the wait loop.
    int32_t save_interval_ms;
    // A CA bundle trusted on top of the system's (tests serve with their own CA).
    std::string ca_file;
};

// Blocking. error is reset on entry; true exactly when it is success at the end, and the
// target then holds the complete body.
bool download_file(const std::string& url, const std::wstring& target, const progress_callback& callback,
                   download_options options, std::error_code& error);

// --- the steps of download_file, for tests ---

struct probe_result {
    int64_t content_length = -1;  // size of the whole resource, -1 when not learnt
    std::string content_range;    // after "Content-Range:" of the final answer, as received; its
                                  // total, when present, is content_length
    std::string accept_ranges;    // after "Accept-Ranges:", as received; "bytes" for a bare 206
    std::string raw_headers;      // every header line as received (kept, not used)
    std::string final_url;        // the address of the final answer, after its redirects
};

// One HEAD request with Range "0-". False with network_transient for failures worth another
// attempt, failed otherwise; any HTTP answer is a successful probe. The size is the answer's
// Content-Range total when it has a Content-Range ("*" or another form: not known), else its
// Content-Length.
bool probe_server(const std::string& url, const download_options& options, long connect_timeout_ms,
                  probe_result& result, std::error_code& error);

// A session for url: redirects, verified TLS, 3000 ms connect time-out, "Connection:
// keep-alive", then the caller's headers, each replacing one of the same name.
std::shared_ptr<request_session> make_client(const download_options& options, const std::string& url);

}  // namespace util
