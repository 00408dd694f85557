/*
 * Checks the HTTP request layer from its pure helpers up to whole transfers. The first tests need
 * no server: they compare the error mapping, header formatting and Content-Range parsing with
 * tables of expected results. The fixture tests then start a local server, publish a patterned
 * body on it, run a session against a path whose query selects a fault, and judge the response by
 * its error code, status and bytes. A second fixture does the same over TLS to check which
 * certificates are accepted.
 */
#include "request.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "download_fixtures.h"
#include "test_server.h"

namespace {

using testing_support::pattern;
using testing_support::test_server;
using util::request_error;

// Each row pins two things: which error a libcurl result becomes, and the integer behind that
// error. Renumbering the enum therefore fails here even when the mapping itself still agrees. Two
// libcurl results, an abort by callback and a write error, share number 16, because a hook that
// stops a transfer can surface as either.
TEST(RequestError, CurlResultsKeepTheNumberingTheResponseRulesUse) {
    const struct {
        CURLcode curl;
        request_error expected;
        int number;
    } cases[] = {
        {CURLE_OK, request_error::ok, 0},
        {CURLE_COULDNT_CONNECT, request_error::connection_failure, 1},
        {CURLE_GOT_NOTHING, request_error::empty_response, 2},
        {CURLE_COULDNT_RESOLVE_HOST, request_error::host_resolution_failure, 3},
        {CURLE_PARTIAL_FILE, request_error::internal_error, 4},  // a body cut short
        {CURLE_RECV_ERROR, request_error::network_receive_error, 6},
        {CURLE_SEND_ERROR, request_error::network_send_failure, 7},
        {CURLE_OPERATION_TIMEDOUT, request_error::operation_timedout, 8},
        {CURLE_SSL_CONNECT_ERROR, request_error::ssl_connect_error, 10},
        {CURLE_PEER_FAILED_VERIFICATION, request_error::ssl_remote_certificate_error, 12},
        {CURLE_SSL_CACERT_BADFILE, request_error::ssl_cacert_error, 13},
        {CURLE_ABORTED_BY_CALLBACK, request_error::request_cancelled, 16},
        {CURLE_WRITE_ERROR, request_error::request_cancelled, 16},
        {CURLE_TOO_MANY_REDIRECTS, request_error::too_many_redirects, 17},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::request_error_from_curl(c.curl), c.expected) << "curl result " << c.curl;
        EXPECT_EQ(static_cast<int>(c.expected), c.number);
    }
}

TEST(RequestHeaders, EmptyValueUsesCurlsEmptyHeaderFormAndNamesIgnoreCase) {
    EXPECT_EQ(util::header_line("Referer", "https://example.test/"), "Referer: https://example.test/");
    // libcurl reads "Name:" with nothing after it as an order to drop that header, and "Name;" as
    // a header to send with an empty value, so the semicolon form is needed here.
    EXPECT_EQ(util::header_line("X-Empty", ""), "X-Empty;");
    util::header_map m;
    m["Connection"] = "keep-alive";
    // The second assignment finds the entry made under the other spelling and overwrites its
    // value, which leaves one entry holding "close".
    m["connection"] = "close";
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->second, "close");
}

// Both ends of a range are inclusive, so with a total of 1000 the last valid position is 999 and
// "0-1000/1000" is refused. A total given as "*" is accepted and reported as -1. A value that
// fails anywhere, including by overflow or trailing text, must leave all three fields at -1 and
// not a half-parsed range.
TEST(ContentRange, ParsesOnlyTheWholeForm) {
    const struct {
        const char* value;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {" bytes 0-999/5000\r\n", true, 0, 999, 5000},
        {"bytes 100-199/*", true, 100, 199, -1},
        {" bytes 0-0/1", true, 0, 0, 1},
        {" bytes 0-999/1000 x", false, -1, -1, -1},
        {" bytes 0-1000/1000", false, -1, -1, -1},  // ends past the total
        {" bytes 5-4/10", false, -1, -1, -1},
        {" bytes */5000", false, -1, -1, -1},
        {" bytes 0-/5000", false, -1, -1, -1},
        {" bytes 0-99", false, -1, -1, -1},
        {" items 0-99/100", false, -1, -1, -1},
        {" bytes 0-99999999999999999999/1", false, -1, -1, -1},
    };
    for (const auto& c : cases) {
        // A new result for each row keeps numbers parsed from an earlier row from hiding a field
        // that was left unset.
        util::content_range r;
        EXPECT_EQ(util::parse_content_range(c.value, r), c.ok) << c.value;
        EXPECT_EQ(r.first, c.first) << c.value;
        EXPECT_EQ(r.last, c.last) << c.value;
        EXPECT_EQ(r.total, c.total) << c.value;
    }
}

class RequestSession : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.failure(); }

    util::request_session session(const std::string& path) {
        util::request_session s;
        s.set_url(server.url(path));
        s.set_connect_timeout_ms(5000);
        return s;
    }

    // GoogleTest builds a new fixture object for each test, so every test has its own server and
    // must publish the files it asks for.
    test_server server{"fault_server.py"};
};

TEST_F(RequestSession, HeadersAreReplacedByNameWithoutCaseAndSent) {
    util::request_session s;
    s.set_url(server.url("/__echo"));
    s.set_header("Connection", "keep-alive");
    s.set_header("X-Custom", "one");
    s.set_header("x-custom", "two");  // replaces, does not add
    s.set_header("X-Empty", "");
    const auto r = s.get();
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    EXPECT_EQ(r.status_code, 200);
    EXPECT_NE(r.text.find("Connection: keep-alive"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("x-custom: two"), std::string::npos) << r.text;
    // The replaced value must be gone from the echoed request; finding it would mean that both
    // spellings were sent.
    EXPECT_EQ(r.text.find("one"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("X-Empty:"), std::string::npos) << r.text;
}

TEST_F(RequestSession, RangedGetCollectsExactlyTheRange) {
    const std::string body = pattern(100000);
    server.put("f.bin", body);
    util::request_session s;
    s.set_url(server.url("/f.bin"));
    // The end is inclusive: 1000 to 66535 is 65536 bytes, the length compared below.
    s.set_range(1000, 65535 + 1000);
    auto r = s.get();
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    EXPECT_EQ(r.status_code, 206);
    EXPECT_FALSE(r.range_mismatch);
    EXPECT_EQ(r.text, body.substr(1000, 65536));

    // The same session must go back to a plain 200 with all 100000 bytes, which shows that nothing
    // of the range setting is left over.
    s.clear_range();
    r = s.get();
    EXPECT_EQ(r.status_code, 200);
    EXPECT_EQ(r.text, body);
}

TEST_F(RequestSession, AnswersOtherThanTheRequestedBytesAreRefusedWithoutKeepingTheBody) {
    server.put("f.bin", pattern(300000));
    util::request_session s;
    s.set_url(server.url("/f.bin?ranges=0"));  // the whole body with 200
    s.set_range(1000, 1999);
    const auto r = s.get();
    EXPECT_TRUE(r.range_mismatch);
    // The status the server really sent stays readable after a refusal, so a caller can tell an
    // ignored range from a failed request.
    EXPECT_EQ(r.status_code, 200);
    EXPECT_TRUE(r.text.empty());
    EXPECT_LT(r.received, 300000) << "the transfer is stopped, not read to its end";
}

// The answer is held against the requested end and, when the caller passes one, against the
// expected size. A total of -1 switches the size check off, which is why the same altered total is
// refused in one row and accepted in another.
TEST_F(RequestSession, RangedAnswersNamingAnotherEndOrTotalAreRefused) {
    server.put("f.bin", pattern(300000));
    const struct {
        const char* query;
        int64_t total;  // what the caller expects
        bool mismatch;
    } cases[] = {
        {"", 300000, false},
        {"", -1, false},
        {"?short=10", 300000, true},      // "bytes 1000-1009/300000"
        {"?total=400000", 300000, true},  // another size
        {"?total=400000", -1, false},     // no size expected: not looked at
    };
    for (const auto& c : cases) {
        util::request_session s;
        s.set_url(server.url(std::string("/f.bin") + c.query));
        s.set_range(1000, 1999, c.total);
        const auto r = s.get();
        EXPECT_EQ(r.range_mismatch, c.mismatch) << c.query << " " << c.total;
        // Positions 1000 to 1999 are 1000 bytes; a refused answer keeps none of them.
        EXPECT_EQ(r.text.size(), c.mismatch ? 0u : 1000u) << c.query << " " << c.total;
    }
}

TEST_F(RequestSession, StreamedBodyGoesToTheHookAndErrorPagesDoNot) {
    // The extra 17 bytes keep the length off any round block size, so a lost or repeated last
    // piece would show.
    const std::string body = pattern(3 * 1024 * 1024 + 17);
    server.put("f.bin", body);
    auto s = session("/f.bin");
    std::string got;
    auto r = s.download([&](const char* d, size_t n) {
        got.append(d, n);
        return true;
    });
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    EXPECT_EQ(got, body);
    EXPECT_EQ(r.content_length, static_cast<int64_t>(body.size()));

    // Emptied so that anything found afterwards can only come from the 404 page, which must not
    // reach a hook that may be writing a file.
    got.clear();
    s.set_url(server.url("/missing.bin"));
    r = s.download([&](const char* d, size_t n) {
        got.append(d, n);
        return true;
    });
    EXPECT_EQ(r.status_code, 404);
    EXPECT_TRUE(got.empty());
}

// Only the stalled transfer relies on the low-speed limit, set to one second; the other rows pass
// 0 and must fail for their own reason. The endless loop has no final address, so the hop bound is
// what ends it.
TEST_F(RequestSession, TransportFailuresMapToTheirNumbers) {
    server.put("f.bin", pattern(200000));
    const struct {
        const char* path;
        long low_speed_seconds;
        request_error expected;
    } cases[] = {
        {"/f.bin?drop=1000", 0, request_error::internal_error},        // body shorter than announced
        {"/f.bin?stall=1000", 1, request_error::operation_timedout},   // silence beyond the low-speed limit
        {"/redirect/60/f.bin", 0, request_error::too_many_redirects},  // more than 50 hops
        {"/loop/f.bin", 0, request_error::too_many_redirects},
    };
    for (const auto& c : cases) {
        auto s = session(c.path);
        s.set_low_speed_limit(1, c.low_speed_seconds);
        const auto r = s.get();
        EXPECT_EQ(r.error.code, c.expected) << c.path << ": " << r.error.message;
        EXPECT_FALSE(r.error.message.empty()) << c.path;
    }
}

TEST_F(RequestSession, RedirectChainsAreFollowed) {
    const std::string body = pattern(5000);
    server.put("f.bin", body);
    auto s = session("/redirect/10/f.bin");
    const auto r = s.get();
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    EXPECT_EQ(r.status_code, 200);
    EXPECT_EQ(r.text, body);
}

TEST_F(RequestSession, ProgressHookCanAbort) {
    server.put("f.bin", pattern(2000000));
    auto s = session("/f.bin?rate=2000000");
    int calls = 0;
    // Returns true on the first two calls and false on the third. The count checked below must be
    // exactly 3: the hook is not asked again once it has refused.
    s.set_progress([&](int64_t, int64_t) { return ++calls < 3; });
    const auto r = s.get();
    EXPECT_EQ(r.error.code, request_error::request_cancelled);
    EXPECT_EQ(calls, 3);
}

TEST(RequestSessionNoServer, RefusedConnectionIsConnectionFailure) {
    // A port that was free a moment ago: nobody listens there.
    int port = 0;
    {
        // The server is started just to learn a port number. The inner scope destroys it before
        // the session connects, otherwise the connection could be accepted.
        test_server probe("fault_server.py");
        ASSERT_TRUE(probe.ok()) << probe.failure();
        port = probe.port();
    }
    util::request_session s;
    s.set_url("http://127.0.0.1:" + std::to_string(port) + "/x");
    s.set_connect_timeout_ms(3000);
    EXPECT_EQ(s.get().error.code, request_error::connection_failure);
}

class RequestSessionTls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.failure();
        server.put("f.bin", body);
    }
    // The connection phase includes the TLS handshake, which under Wine on a loaded machine
    // takes seconds: a limit that such a machine meets (the cases check results; a refusal
    // returns at once).
    util::request_session session(const std::string& url) {
        util::request_session s;
        s.set_url(url);
        s.set_connect_timeout_ms(30000);
        return s;
    }
    const std::string body = pattern(70000, 7);
    test_server server{"nginx_server.py", {"--tls"}};
};

TEST_F(RequestSessionTls, TrustedThroughTheCaFile) {
    auto s = session(server.url("/f.bin", true));
    // Without this call the same address is refused, as the next test shows, so the success here
    // comes from the given CA file.
    s.set_ca_file(server.file("ca").string());
    const auto r = s.get();
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    EXPECT_EQ(r.text, body);
}

// Each half has one thing wrong. The first session uses the right host without being given the CA;
// the second is given the CA but uses a host name the certificate does not carry. A failure thus
// points at the check that is missing.
TEST_F(RequestSessionTls, UnknownCaAndWrongHostNameAreRefused) {
    auto unknown = session(server.url("/f.bin", true));
    const auto r = unknown.get();
    EXPECT_NE(r.error.code, request_error::ok);
    EXPECT_EQ(r.status_code, 0) << "no HTTP exchange over an unverified connection";
    EXPECT_TRUE(r.text.empty());

    // The certificate names 127.0.0.1 only.
    auto wrong_host = session("https://localhost:" + std::to_string(server.port()) + "/f.bin");
    wrong_host.set_ca_file(server.file("ca").string());
    const auto w = wrong_host.get();
    EXPECT_NE(w.error.code, request_error::ok);
    EXPECT_EQ(w.status_code, 0);
}

#ifdef _WIN32
// No CA file is set on the session, so trust has to come from the Windows certificate store. The
// root object is declared first and lives to the end of the test, which covers the whole request.
TEST_F(RequestSessionTls, TrustedThroughTheSystemStore) {
    testing_support::trusted_root root(server.file("ca_der"));
    ASSERT_TRUE(root.ok());
    auto s = session(server.url("/f.bin", true));
    const auto r = s.get();
    ASSERT_EQ(r.error.code, request_error::ok) << r.error.message;
    EXPECT_EQ(r.text, body);
}
#endif

}  // namespace
