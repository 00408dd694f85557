// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>

#include "collector_win32.h"
#include "command_line.h"
#include "http_request.h"

namespace {

using namespace analytics_test;

// Fills in only the address of the local collector. Everything else keeps its default, which makes
// the request a POST whose answer is read, as the first request of the next test shows.
HttpRequest At(const Collector& c, const std::string& path) {
    HttpRequest r;
    r.host = "127.0.0.1";
    r.port = static_cast<uint16_t>(c.port());
    r.path = path;
    return r;
}

TEST(SendHttpRequest, ReadsStatusHeadersAndBodyUnlessAskedNotTo) {
    Collector collector(R"({"default": {"status": 201, "body": "{\"vid\":\"V1\"}"}})");
    HttpRequest request = At(collector, "/api/v2/soft/vid?x=1");
    request.headers = "content-type:application/json";
    request.body = "{\"a\":1}";
    HttpResponse response;
    util::_FILE_ERROR error;
    // A leftover error from an earlier call must not survive a success, so the object starts with
    // one and has to come back as 0.
    error.set(9, "stale");
    ASSERT_TRUE(SendHttpRequest(response, request, error));
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(response.status, 201u);
    EXPECT_EQ(response.body, "{\"vid\":\"V1\"}");
    EXPECT_NE(response.rawHeaders.find("HTTP/1.1 201"), std::string::npos) << response.rawHeaders;
    EXPECT_NE(response.rawHeaders.find("\r\n"), std::string::npos);

    // The same response object is used again on purpose. Body and headers must be emptied and not
    // kept from the first answer, while the status is still read.
    request.skipResponse = true;
    request.useGet = true;
    request.body.clear();
    ASSERT_TRUE(SendHttpRequest(response, request, error));
    EXPECT_EQ(response.status, 201u);
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(response.rawHeaders.empty());

    // An empty path goes out as "/", which is what the collector logs for the third request.
    request.path.clear();  // the server's default object
    ASSERT_TRUE(SendHttpRequest(response, request, error));

    const auto seen = collector.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v2/soft/vid?x=1");
    EXPECT_EQ(seen[0].body, "{\"a\":1}");
    EXPECT_EQ(seen[0].headers["content-type"].asString(), "application/json");
    EXPECT_EQ(seen[0].headers["user-agent"].asString(), kHttpUserAgent);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[2].path, "/");
}

// With no connection there is no status line, so the status stays 0. The error carries the
// system's code and the text of the step that failed.
TEST(SendHttpRequest, NobodyListeningFailsWithTheSendError) {
    HttpRequest request;
    request.host = "127.0.0.1";
    request.port = 1;
    request.path = "/x";
    HttpResponse response;
    util::_FILE_ERROR error;
    EXPECT_FALSE(SendHttpRequest(response, request, error));
    EXPECT_EQ(response.status, 0u);
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(error.message, "Send http request failed");
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SendHttpRequest, GarbageOrSilenceComesBack) {
    // Bytes without a status line are an HTTP/0.9 answer to WinInet; a server that never
    // answers ends at the request's deadline.
    Collector collector(R"({"routes": {"/g": [{"garbage": true}], "/h": [{"hang": true}]}})");
    HttpResponse response;
    util::_FILE_ERROR error;
    // The result is not checked, because WinInet may take the bytes for an answer without headers.
    // What matters is that the call returns; the request count at the end shows that both requests
    // arrived.
    SendHttpRequest(response, At(collector, "/g"), error);
    HttpRequest silent = At(collector, "/h");
    silent.deadlineMs = 2000;
    const auto start = std::chrono::steady_clock::now();
    // The call may fail or come back with some other status. Only a successful 200 would be wrong,
    // since the server never sent one.
    EXPECT_FALSE(SendHttpRequest(response, silent, error) && response.status == 200);
    EXPECT_LT(SecondsSince(start), 2 + 10.0) << "the deadline, with room for a loaded machine";
    EXPECT_EQ(collector.Requests().size(), 2u);
}

// Covers the phases in which a request can stall: waiting for the first byte, receiving headers,
// and reading the body. The trickle runs with and without skipResponse, because the deadline must
// cover the headers even when the body is not wanted.
TEST(SendHttpRequest, EveryRequestEndsByItsDeadlineAndAnAnswerStopsAtItsCap) {
    // A trickle of header bytes keeps WinInet's idle time-outs from firing; an endless body
    // would fill the memory. The trickle takes about 80 s and the body never ends.
    Collector collector(R"({"routes": {"/trickle": [{"trickle": 0.3}], "/endless": [{"endless": true}],
                                       "/hang": [{"hang": true}]}})");
    struct Case {
        const char* path;
        bool skipResponse;
    };
    for (const Case& c :
         {Case{"/endless", false}, Case{"/trickle", true}, Case{"/trickle", false}, Case{"/hang", false}}) {
        HttpRequest request = At(collector, c.path);
        request.skipResponse = c.skipResponse;
        request.deadlineMs = 3000;
        HttpResponse response;
        util::_FILE_ERROR error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SendHttpRequest(response, request, error)) << c.path;
        EXPECT_LT(SecondsSince(start), 3 + 15.0) << c.path << ": the deadline, with room for a loaded machine";
        // The size limit holds on failure too. The endless body must not leave more than 64 KiB in
        // the response, whether the cap or the deadline ended it.
        EXPECT_LE(response.body.size(), size_t{64 * 1024}) << c.path;
    }
}

TEST(SendHttpRequest, CookiesAreNeitherKeptNorSent) {
    Collector collector(R"({"default": {"status": 200, "body": "", "cookie": "sid=from-server"}})");
    HttpResponse response;
    util::_FILE_ERROR error;
    ASSERT_TRUE(SendHttpRequest(response, At(collector, "/first"), error));
    // Shows that the server really set a cookie. Without this check, its absence from the second
    // request would prove nothing.
    ASSERT_NE(response.rawHeaders.find("sid=from-server"), std::string::npos) << response.rawHeaders;
    ASSERT_TRUE(SendHttpRequest(response, At(collector, "/second"), error));
    const auto seen = collector.Requests("/second");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].headers.isMember("cookie")) << seen[0].headers["cookie"].asString();
}

TEST(AnsiToUtf8, AsciiUnchangedAndCodePageCharactersConverted) {
    EXPECT_EQ(AnsiToUtf8("[{\"l\":6}]\n"), "[{\"l\":6}]\n");
    EXPECT_EQ(AnsiToUtf8(""), "");
    // One character of the system code page above ASCII, whatever that code page is.
    char ansi[4] = {};
    BOOL lossy = FALSE;
    // The character is converted to the system code page first, so the input has the bytes that
    // this machine would produce. If the code page lacks it, a substitute is written and the flag
    // set, and the comparison below would be meaningless.
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", 1, ansi, sizeof ansi, nullptr, &lossy), 0);
    if (lossy) {
        GTEST_SKIP() << "the system code page has no e-acute";
    }
    // The array starts out zeroed and has room to spare, so the converted character is terminated.
    // In UTF-8 e-acute is the two bytes C3 A9.
    EXPECT_EQ(AnsiToUtf8(std::string("caf") + ansi), "caf\xc3\xa9");
}

// Checks the escaping against the Windows parser itself, where the portable test uses its own
// model of the rules.
TEST(EscapeForCommandLine, CommandLineToArgvWGivesTheTextBack) {
    const std::vector<std::string> texts = {
        "[{\"l\":6,\"n\":8,\"o\":\"say \\\"hi\\\"\"}]",
        "[{\"p\":\"C:\\\\dir\\\\\"}]",
        "tail\\",
        "\\\\\\\"\\",
        "spaces and\ttabs",
    };
    for (const std::string& text : texts) {
        // Record texts end in a line feed and the escaping cuts there. The feed is added so that
        // the input has that form, and the text without it is expected back.
        std::string escaped = text + "\n";
        EscapeForCommandLine(escaped);
        // The escaping does not add the enclosing quotes, so the caller must. They matter for a
        // text ending in a backslash: left single, it would escape the closing quote.
        const std::string line = "\"C:\\agent.exe\" -submit \"" + escaped + "\"";
        // Widening byte by byte is correct only because all the texts are ASCII.
        const std::wstring wide(line.begin(), line.end());
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        // A quote that was not escaped could end the argument early and split the text at its
        // spaces, which would change the count from 3.
        ASSERT_EQ(argc, 3) << line;
        const std::wstring back = argv[2];
        EXPECT_EQ(std::string(back.begin(), back.end()), text) << line;
        // The pointer array and the strings are one block, released by a single LocalFree. The
        // argument was copied before this.
        LocalFree(argv);
    }
}

}  // namespace
