// download_file against nginx, the realistic range server, plain and over TLS.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;

// The cases check results (the file, a refusal and its code), never how long they take: the
// engine's budget is one that a loaded machine meets, TLS handshakes under Wine included. A
// refusal is permanent and returns at once, whatever the budget.
util::download_options quick() {
    // Thread count and block size stay at the engine's defaults here. The segment counts and body
    // sizes below assume a default block of 262144 bytes, so changing that default breaks their
    // arithmetic. Cases that need a single stream set thread_count on the returned copy.
    util::download_options o;
    o.timeout_ms = 30000;
    o.progress_interval_ms = 20;
    return o;
}

// 38 blocks of 262144 bytes cover 9961472 bytes, which leaves 38528 of the 10000000 for a 39th,
// short segment.
TEST(DownloadNginx, TenMillionBytesIn38FullSegmentsAndOneShortOne) {
    test_server server("nginx_server.py");
    ASSERT_TRUE(server.ok()) << server.failure();
    const std::string body = pattern(10000000, 21);
    server.put("f.bin", body);
    TempDir dir;
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin"), dir.wide("out.bin"), {}, quick(), error)) << error.message();
    EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);

    // Counts GETs alone, so a request with another method does not disturb the total. The total
    // has to be exact: a segment fetched twice would show up as a 40th GET, even though the file
    // would still compare equal.
    int ranged = 0;
    bool last_seen = false;
    for (const auto& r : testing_support::parse_log(read_all(server.file("log")))) {
        if (r.method == "GET") {
            ++ranged;
            EXPECT_EQ(r.status, 206) << r.range;
            // The flag is sticky because parallel workers may finish in any order, so the short
            // segment need not be the last line of the log. Range ends are inclusive: 9961472 to
            // 9999999 is 38528 bytes.
            last_seen = last_seen || (r.range == "bytes=9961472-9999999" && r.bytes == 38528);
        }
    }
    EXPECT_EQ(ranged, 39);
    EXPECT_TRUE(last_seen);
}

// An empty body has no first byte that a range could name, so both the segmented and the
// single-stream path must still create the target without any data to write.
TEST(DownloadNginx, EmptyFileGivesAnEmptyTarget) {
    test_server server("nginx_server.py");
    ASSERT_TRUE(server.ok()) << server.failure();
    server.put("empty.bin", "");
    TempDir dir;
    for (const int threads : {4, 1}) {
        // Each thread count gets its own target, so the second pass cannot succeed on the file
        // left by the first.
        const std::wstring target = dir.wide("out" + std::to_string(threads) + ".bin");
        util::download_options o = quick();
        o.thread_count = threads;
        std::error_code error;
        EXPECT_TRUE(util::download_file(server.url("/empty.bin"), target, {}, o, error))
            << threads << ": " << error.message();
        const fs::path written = dir.path() / ("out" + std::to_string(threads) + ".bin");
        EXPECT_TRUE(fs::exists(written)) << threads;
        EXPECT_EQ(fs::exists(written) ? fs::file_size(written) : 1u, 0u) << threads;
    }
}

// Starts a TLS server for each test and publishes one body of three full blocks plus 99 bytes, so
// a download has both full segments and a short one. A failed assertion in SetUp keeps the test
// body from running.
class DownloadNginxTls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.failure();
        server.put("f.bin", body);
    }
    const std::string body = pattern(3 * 262144 + 99, 22);
    test_server server{"nginx_server.py", {"--tls"}};
    TempDir dir;
};

TEST_F(DownloadNginxTls, SegmentedOverVerifiedTls) {
    util::download_options o = quick();
    // The server's own CA is what makes its certificate verifiable; the next test leaves this out
    // and expects a refusal.
    o.ca_file = server.file("ca").string();
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, o, error)) << error.message();
    EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
}

// Both passes can share one target name because neither may create it. The log is read after the
// loop, so one check covers both thread counts.
TEST_F(DownloadNginxTls, UnknownCaIsRefusedBeforeAnythingIsWritten) {
    for (const int threads : {4, 1}) {
        util::download_options o = quick();
        o.thread_count = threads;
        std::error_code error;
        EXPECT_FALSE(util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, o, error));
        EXPECT_EQ(error, util::make_error(util::engine_error::failed)) << threads;
        EXPECT_FALSE(fs::exists(dir.path() / "out.bin"));
    }
    EXPECT_EQ(read_all(server.file("log")), "") << "no request got through";
}

TEST(DownloadNginxTlsRedirect, ARedirectThatLeavesHttpsIsRefused) {
    // The plain server has to be up first, because its URL is an argument of the TLS server that
    // redirects to it. It really holds f.bin, so a client that followed the redirect would get a
    // complete file and fail the checks below.
    test_server plain("fault_server.py");
    ASSERT_TRUE(plain.ok()) << plain.failure();
    const std::string body = pattern(3 * 262144 + 5, 23);
    plain.put("f.bin", body);
    test_server tls("nginx_server.py", {"--tls", "--leave-to", plain.url("")});
    ASSERT_TRUE(tls.ok()) << tls.failure();
    TempDir dir;
    for (const int threads : {4, 1}) {
        util::download_options o = quick();
        o.thread_count = threads;
        // With the CA supplied the handshake succeeds, so the refusal comes from the redirect and
        // not from an unknown issuer.
        o.ca_file = tls.file("ca").string();
        std::error_code error;
        EXPECT_FALSE(util::download_file(tls.url("/leave/f.bin", true), dir.wide("out.bin"), {}, o, error)) << threads;
        EXPECT_EQ(error, util::make_error(util::engine_error::failed)) << threads;
        EXPECT_FALSE(fs::exists(dir.path() / "out.bin")) << threads;
    }
    // A handle that only has the platform trust applied, as the configuration fetch has, is
    // not taken to plain http either, even when it follows redirects.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    curl_easy_setopt(curl, CURLOPT_URL, tls.url("/leave/f.bin", true).c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // The handle sets no protocol limits of its own, so the refusal expected below has to come
    // from this call.
    util::apply_tls_trust(curl, tls.file("ca").string());
    EXPECT_EQ(curl_easy_perform(curl), CURLE_UNSUPPORTED_PROTOCOL);
    curl_easy_cleanup(curl);
    // Checked last, so it covers both downloads and the bare handle.
    EXPECT_EQ(testing_support::parse_log(testing_support::fetch_log(plain.url(""))).size(), 0u)
        << "nothing was asked over plain http";
}

#ifdef _WIN32
// No ca_file is set here, so trust can only come from the certificate store. The root object stays
// in scope until the download is over.
TEST_F(DownloadNginxTls, SystemStoreIsTrusted) {
    testing_support::trusted_root root(server.file("ca_der"));
    ASSERT_TRUE(root.ok());
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, quick(), error))
        << error.message();
    EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
}

// Only the ROOT stores are trust anchors, and never a certificate that is also Disallowed.
TEST_F(DownloadNginxTls, TrustComesFromRootAloneLessDisallowed) {
    // The same certificate goes into different sets of stores. The third case differs from the
    // second only by the Disallowed entry, which shows that this entry overrides ROOT.
    const struct {
        std::vector<const wchar_t*> stores;
        bool trusted;
    } cases[] = {
        {{L"CA"}, false},  // an ordinary process can put it there without a prompt
        {{L"ROOT"}, true},
        {{L"ROOT", L"Disallowed"}, false},
        {{L"CA", L"ROOT", L"Disallowed"}, false},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so the placements of one case are destroyed before the next
        // case begins.
        std::vector<std::unique_ptr<testing_support::trusted_root>> placed;
        std::wstring names;
        for (const wchar_t* store : c.stores) {
            placed.push_back(std::make_unique<testing_support::trusted_root>(server.file("ca_der"), store));
            ASSERT_TRUE(placed.back()->ok());
            names += std::wstring(store) + L" ";
        }
        // Narrows character by character, which is enough for the plain ASCII store names.
        const std::string label(names.begin(), names.end());
        for (const int threads : {4, 1}) {
            std::error_code error;
            const bool ok = util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, quick(), error);
            EXPECT_EQ(ok, c.trusted) << label << threads << ": " << error.message();
            EXPECT_EQ(fs::exists(dir.path() / "out.bin"), c.trusted) << label << threads;
            // Clears the target so that the next existence check speaks for its own download.
            // After a refusal there is nothing to remove, and fs::remove does not treat that as an
            // error.
            fs::remove(dir.path() / "out.bin");
        }
    }
}
#endif

}  // namespace
