#include "segment_retry.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "error.h"
#include "retry_policy.h"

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
    if (response.error.code == request_error::request_cancelled) {
        if (stop_flag.load() == cancelled_by_callback) {
            error = make_error(engine_error::cancelled);
        }
        return true;
    }
    // One table for every request of the engine (retry_policy): a transient failure goes on
    // (the caller pauses and asks again within the budget), a final one stops.
    const failure_verdict verdict = response_verdict(response);
    if (verdict.kind == failure_kind::none) {
        return false;
    }
    error = make_error(verdict.error);
    const bool plain_answer =
        response.error.code == request_error::ok && (response.status_code == 404 || response.status_code == 503);
    if (!plain_answer) {
        print_request_error(response);
    }
    return verdict.kind == failure_kind::final;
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
