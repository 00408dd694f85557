// The segmented download's retry rule, in one place: how one answer is judged (go on with the
// next segment, or stop this worker), when an answer shows that the server does not honour
// ranges, and when the workers as a whole have failed for long enough to give up. The single
// stream shares the judging of answers (classify_response).
#pragma once

#include <atomic>
#include <cstdint>
#include <system_error>
#include <vector>

#include "request.h"

namespace util {

// Sets the stop flag worker threads and the stream's progress hook look at.
enum stop_reason : int32_t { running = 0, all_failed = 1, cancelled_by_callback = 2 };

// A worker's life: starting until its thread runs, running while it takes segments, then
// finished (nothing left to take, or a stop without error) or failed.
enum class worker_state : int32_t { starting = 0, running = 1, finished = 2, failed = 3 };

struct worker_status {
    std::atomic<worker_state> state{worker_state::starting};
    std::atomic<int> error{0};  // engine error value; the last one met, never cleared
};

// The "Request Error" line of a failed answer.
void print_request_error(const http_response& response);

// The response rules shared by workers and the single stream; true means stop. Prints the
// "Request Error" and "Filesystem Error" lines.
bool classify_response(const http_response& response, const std::error_code& write_error,
                       std::atomic<int32_t>& stop_flag, std::error_code& error);

// A server that does not deliver exactly the requested bytes (the whole body with 200, another
// range, nothing at all) cannot be used for segments: writing its body at the segment's offset
// would corrupt the file. The download goes on as one stream instead.
bool answer_refuses_range(const http_response& response);

enum class segment_verdict { again, stop };
// What a worker does after one segment's answer (its body, if any, already written): take the
// next segment (a failed one is handed out again within the budget), or stop. error receives
// the answer's error, if any.
segment_verdict judge_segment(const http_response& response, const std::error_code& write_error,
                              std::atomic<int32_t>& stop_flag, std::error_code& error);

// The budget rule: past budget_ms, once the worker watched has met an error and no worker that
// is still at work has gone without one, the server has failed them all. A worker that ended
// without error found nothing left to take; it proves nothing about the server and must not
// keep the others retrying for ever.
bool workers_gave_up(const std::vector<worker_status>& workers, size_t watched, int64_t elapsed_ms, int64_t budget_ms);
// The error the call then ends with: the most frequent one, success included, else the most
// frequent failure.
int give_up_error(const std::vector<worker_status>& workers);

// The error a segmented download ends with when no worker is left: the most frequent one any
// worker met (the larger value on equal counts), or 0 when none met any.
int most_frequent_error(const std::vector<worker_status>& workers, bool include_success);

}  // namespace util
