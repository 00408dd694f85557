// Redirects followed by the engine: the bound on hops, and a segmented download that follows
// its address's redirects once (in the probe) instead of once per segment.
#include "redirects.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "files.h"
#include "request.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;

// The hop counts sit on both sides of the bound: 0 and 1 are the plain cases, 50 is the last chain
// that must deliver the body, and 51 must end in an error instead of a partial answer.
TEST(Redirects, AtMostFiftyHopsAndTheFinalAddressIsKnown) {
    test_server server("fault_server.py");
    ASSERT_TRUE(server.ok()) << server.failure();
    const std::string body = pattern(3000, 9);
    server.put("f.bin", body);
    for (const int hops : {0, 1, 50, 51}) {
        util::request_session s;
        s.set_url(server.url("/redirect/" + std::to_string(hops) + "/f.bin"));
        s.set_connect_timeout_ms(5000);
        const auto r = s.get();
        if (hops <= util::max_redirect_hops) {
            EXPECT_EQ(r.error.code, util::request_error::ok) << hops << ": " << r.error.message;
            EXPECT_EQ(r.text, body) << hops;
        } else {
            EXPECT_EQ(r.error.code, util::request_error::too_many_redirects) << hops;
        }
    }
    // From here a bare libcurl handle is used instead of a session, so the library is initialised
    // explicitly before the handle is created.
    util::request_global_init();
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    std::string final_url;
    // The chain runs from /goto to /redirect/2, then /redirect/1, then /redirect/0, which serves
    // the file itself. The address reported must be that last one, not the first target.
    EXPECT_EQ(
        util::perform_following_redirects(curl, server.url("/goto?url=") + server.url("/redirect/2/f.bin"), final_url),
        CURLE_OK);
    EXPECT_EQ(final_url, server.url("/redirect/0/f.bin"));
    curl_easy_cleanup(curl);
}

TEST(Redirects, ASegmentedDownloadFollowsItsRedirectsOnce) {
    test_server server("fault_server.py");
    ASSERT_TRUE(server.ok()) << server.failure();
    // Eight full 256 KiB segments and a tail of 7 bytes, 2097159 in all, which gives the nine
    // segment requests expected below.
    const std::string body = pattern(8 * 262144 + 7, 10);
    server.put("f.bin", body);
    TempDir dir;
    util::download_options o;
    o.timeout_ms = 3000;
    o.progress_interval_ms = 20;
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/redirect/3/f.bin"), dir.wide("out.bin"), {}, o, error))
        << error.message();
    EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
    int redirects = 0;
    int segments = 0;
    for (const auto& r : testing_support::parse_log(testing_support::fetch_log(server.url("")))) {
        redirects += r.status == 302;
        segments += r.method == "GET" && r.status == 206;
    }
    // If the nine segments also started from the original address, the log would show 30
    // redirects, three for each of ten requests.
    EXPECT_EQ(redirects, 3) << "the probe's three hops, and none for the segments";
    EXPECT_EQ(segments, 9);
}

}  // namespace
