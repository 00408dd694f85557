#include "segment_retry.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "error.h"

namespace util {

void print_request_error(const http_response& response) {
    std::printf("Request Error: status_code: %d, error_code: %d, error_message: %s \n",
                static_cast<int>(response.status_code), static_cast<int>(response.error.code),
                response.error.message.c_str());
}

bool classify_response(const http_response& response, const std::error_code& write_error,
                       std::atomic<int32_t>& stop_flag, std::error_code& error) {
    if (write_error) {
        std::printf("Filesystem Error: %s, status_code: %d\n", write_error.message().c_str(),
                    static_cast<int>(response.status_code));
        error = write_error;
        return true;
    }
    if (response.error.code == request_error::ok) {
        const long status = response.status_code;
        if (status == 200 || status == 206) {
            return false;
        }
        if (status == 404) {
            error = make_error(engine_error::not_found);
            return true;
        }
        if (status == 503) {
            error = make_error(engine_error::service_unavailable);
            return true;
        }
        if (status < 400) {
            return false;
        }
        error = make_error(engine_error::http_error);
        print_request_error(response);
        return false;
    }
    switch (response.error.code) {
    case request_error::connection_failure:
    case request_error::empty_response:
    case request_error::host_resolution_failure:
    case request_error::internal_error:
    case request_error::network_receive_error:
    case request_error::network_send_failure:
    case request_error::operation_timedout:
    case request_error::ssl_connect_error:
        error = make_error(engine_error::network_transient);
        print_request_error(response);
        return false;
    case request_error::tls_refused:
        // Final: the worker or the stream stops after its one handshake.
        error = make_error(engine_error::failed);
        print_request_error(response);
        return true;
    case request_error::request_cancelled:
        if (stop_flag.load() == cancelled_by_callback) {
            error = make_error(engine_error::cancelled);
        }
        return true;
    default:
        error = make_error(engine_error::failed);
        print_request_error(response);
        return false;
    }
}

bool answer_refuses_range(const http_response& response) {
    return response.range_mismatch ||
           (response.error.code == request_error::ok && response.status_code < 400 && response.status_code != 206);
}

segment_verdict judge_segment(const http_response& response, const std::error_code& write_error,
                              std::atomic<int32_t>& stop_flag, std::error_code& error) {
    if (classify_response(response, write_error, stop_flag, error)) {
        return segment_verdict::stop;
    }
    // Every request must either move the file forward or count as a failure: a request that
    // ends with neither leaves its segment as it was, the next take hands the same segment out
    // again at once, and nothing would ever end the call. A transport failure already counts
    // (the worker retries within the budget, then workers_gave_up ends the call). A 206 that
    // completes without one of the bytes asked for (an empty body, a connection closed right
    // after headers without a length) is a server that will answer the same again: it ends
    // this worker with an error, and once no worker is left the call ends with it.
    const bool no_progress =
        response.error.code == request_error::ok && response.status_code == 206 && response.text.empty();
    if (!no_progress) {
        return segment_verdict::again;
    }
    if (!error) {
        error = make_error(engine_error::failed);
    }
    return segment_verdict::stop;
}

bool workers_gave_up(const std::vector<worker_status>& workers, size_t watched, int64_t elapsed_ms, int64_t budget_ms) {
    if (elapsed_ms <= budget_ms || workers[watched].error.load() == 0) {
        return false;
    }
    return std::none_of(workers.begin(), workers.end(), [](const worker_status& w) {
        return w.error.load() == 0 && w.state.load() != worker_state::finished;
    });
}

int give_up_error(const std::vector<worker_status>& workers) {
    const int worst = most_frequent_error(workers, true);
    return worst != 0 ? worst : most_frequent_error(workers, false);
}

int most_frequent_error(const std::vector<worker_status>& workers, bool include_success) {
    std::map<int, int> counts;
    for (const auto& w : workers) {
        ++counts[w.error.load()];
    }
    int best = 0;
    int best_count = 0;
    for (const auto& [value, count] : counts) {
        if (value == 0 && !include_success) {
            continue;
        }
        if (count > best_count || (count == best_count && value > best)) {
            best = value;
            best_count = count;
        }
    }
    return best;
}

}  // namespace util
