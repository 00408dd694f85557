/*
 * Feeds hand-built responses to util::classify_response, without a server or a file, and checks
 * what it decides about each. One loop turns every table row into a response, a write error and a
 * stop flag, makes a single call, and compares the return value, the error code, the printed text
 * and the flag afterwards. The error starts from a marker value, which tells a rule that leaves it
 * alone from one that sets a code. A separate test pins the default download options, so a changed
 * default shows up here.
 */
#include <gtest/gtest.h>

#include "downloader.h"
#include "error.h"

namespace {

using util::engine_error;
using util::request_error;

// One row is one call: the fields up to stop_flag are its input, the rest what must come out.
struct classify_case {
    const char* name;
    request_error transport;
    long status;
    int write_error;  // engine value, 0 for none
    // It matters for a cancelled request: with 2 the error becomes 43, with 1 it stays as it was.
    // Both end with a stop.
    int32_t stop_flag;
    int expected_error;  // -1: unchanged
    bool expected_stop;
    // Compared exactly, blanks included: with an empty message two blanks remain before the line
    // end. Write errors are printed in hexadecimal, so 85 appears as 0x00000055.
    const char* printed;  // expected standard output
};

TEST(ClassifyResponse, RulesInOrder) {
    const int none = 0;
    const int unchanged = -1;
    // The order shows where two rules could apply: write error 81 together with a receive error
    // gives 81 and only the filesystem line. Among transport errors, 129 comes without a stop,
    // while refused TLS, a refused certificate and too many redirects give 3 and a stop.
    const classify_case cases[] = {
        {"write error wins over a good answer", request_error::ok, 206, 85, 0, 85, true,
         "Filesystem Error: Error: 0x00000055, status_code: 206\n"},
        {"write error wins over a transport error", request_error::network_receive_error, 206, 81, 0, 81, true,
         "Filesystem Error: Error: 0x00000051, status_code: 206\n"},
        {"200", request_error::ok, 200, none, 0, unchanged, false, ""},
        {"206", request_error::ok, 206, none, 0, unchanged, false, ""},
        {"404", request_error::ok, 404, none, 0, 97, true, ""},
        // A server error is a failure of that request, asked again after a pause; a 503 keeps
        // its own code.
        {"503", request_error::ok, 503, none, 0, 161, false, ""},
        {"500", request_error::ok, 500, none, 0, 42, false,
         "Request Error: status_code: 500, error_code: 0, error_message:  \n"},
        {"429", request_error::ok, 429, none, 0, 42, false,
         "Request Error: status_code: 429, error_code: 0, error_message:  \n"},
        {"other below 400", request_error::ok, 302, none, 0, unchanged, false, ""},
        // Any other refusal is the server's final word: asking again gets the same.
        {"other 400 or above", request_error::ok, 416, none, 0, 42, true,
         "Request Error: status_code: 416, error_code: 0, error_message:  \n"},
        {"connection failure", request_error::connection_failure, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 1, error_message: boom \n"},
        {"empty response", request_error::empty_response, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 2, error_message: boom \n"},
        {"host resolution", request_error::host_resolution_failure, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 3, error_message: boom \n"},
        {"internal error (body cut short)", request_error::internal_error, 206, none, 0, 129, false,
         "Request Error: status_code: 206, error_code: 4, error_message: boom \n"},
        {"receive", request_error::network_receive_error, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 6, error_message: boom \n"},
        {"send", request_error::network_send_failure, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 7, error_message: boom \n"},
        {"timed out", request_error::operation_timedout, 206, none, 0, 129, false,
         "Request Error: status_code: 206, error_code: 8, error_message: boom \n"},
        {"TLS connect", request_error::ssl_connect_error, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 10, error_message: boom \n"},
        {"cancelled by the callback", request_error::request_cancelled, 206, none, 2, 43, true, ""},
        {"cancelled otherwise", request_error::request_cancelled, 206, none, 1, unchanged, true, ""},
        {"TLS refusal (certificate or protocol version)", request_error::tls_refused, 0, none, 0, 3, true,
         "Request Error: status_code: 0, error_code: 19, error_message: boom \n"},
        {"proxy resolution", request_error::proxy_resolution_failure, 0, none, 0, 129, false,
         "Request Error: status_code: 0, error_code: 9, error_message: boom \n"},
        {"certificate refused", request_error::ssl_remote_certificate_error, 0, none, 0, 3, true,
         "Request Error: status_code: 0, error_code: 12, error_message: boom \n"},
        {"too many redirects", request_error::too_many_redirects, 302, none, 0, 3, true,
         "Request Error: status_code: 302, error_code: 17, error_message: boom \n"},
    };
    for (const auto& c : cases) {
        util::http_response response;
        response.status_code = c.status;
        response.error.code = c.transport;
        // Only failed transports carry a message, so the rows for 500, 429 and 416 print an empty
        // one.
        if (c.transport != request_error::ok) {
            response.error.message = "boom";
        }
        // Zero becomes an empty error_code, which tests as false and means that the write
        // succeeded.
        const std::error_code write_error = c.write_error ? util::make_error(c.write_error) : std::error_code();
        std::atomic<int32_t> stop_flag{c.stop_flag};
        // A row marked unchanged must give back this very value; starting from an empty code would
        // not tell "left alone" from "cleared".
        const std::error_code before = util::make_error(engine_error::invalid_name);  // a value no rule sets
        std::error_code error = before;
        // The capture encloses just the call. The checks come after it has ended, because gtest
        // reports failures on standard output and they would be swallowed.
        testing::internal::CaptureStdout();
        const bool stop = util::classify_response(response, write_error, stop_flag, error);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(stop, c.expected_stop) << c.name;
        EXPECT_EQ(error, c.expected_error == unchanged ? before : util::make_error(c.expected_error)) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
        // The decision is given by the return value alone; the shared flag must keep the value it
        // had.
        EXPECT_EQ(stop_flag.load(), c.stop_flag) << c.name;
    }
}

TEST(DownloadOptions, Defaults) {
    const util::download_options o;
    EXPECT_EQ(o.thread_count, 4);
    EXPECT_EQ(o.progress_interval_ms, 100);
    // 256 * 1024 bytes.
    EXPECT_EQ(o.block_size, 262144);
    EXPECT_EQ(o.timeout_ms, 5000);
    EXPECT_TRUE(o.headers.empty());
    // This one is in seconds, unlike the millisecond options around it: 30 here is longer than the
    // 5000 of timeout_ms.
    EXPECT_EQ(o.stall_timeout_s, 30);
    EXPECT_EQ(o.save_interval_ms, 5000);
}

}  // namespace
