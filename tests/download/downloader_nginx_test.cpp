// download_file against nginx, the realistic range server, plain and over TLS.
#include <gtest/gtest.h>

#include <filesystem>

#include "../servers/test_server.h"
#include "../support/temp_dir.h"
#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"

namespace {

namespace fs = std::filesystem;
using testing_support::pattern;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::test_server;

// The cases check results (the file, a refusal and its code), never how long they take: the
// engine's budget is one that a loaded machine meets, TLS handshakes under Wine included. A
// refusal is permanent and returns at once, whatever the budget.
util::download_options quick() {
    util::download_options o;
    o.timeout_ms = 30000;
    o.progress_interval_ms = 20;
    return o;
}

TEST(DownloadNginx, TenMillionBytesIn38FullSegmentsAndOneShortOne) {
    test_server server("nginx_server.py");
    ASSERT_TRUE(server.ok()) << server.failure();
    const std::string body = pattern(10000000, 21);
    server.put("f.bin", body);
    TempDir dir;
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin"), dir.wide("out.bin"), {}, quick(), error)) << error.message();
    EXPECT_TRUE(read_file(dir.path() / "out.bin") == body);

    int ranged = 0;
    bool last_seen = false;
    for (const auto& r : testing_support::parse_log(read_file(server.file("log")))) {
        if (r.method == "GET") {
            ++ranged;
            EXPECT_EQ(r.status, 206) << r.range;
            last_seen = last_seen || (r.range == "bytes=9961472-9999999" && r.bytes == 38528);
        }
    }
    EXPECT_EQ(ranged, 39);
    EXPECT_TRUE(last_seen);
}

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
    o.ca_file = server.file("ca").string();
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, o, error)) << error.message();
    EXPECT_TRUE(read_file(dir.path() / "out.bin") == body);
}

TEST_F(DownloadNginxTls, UnknownCaIsRefusedBeforeAnythingIsWritten) {
    for (const int threads : {4, 1}) {
        util::download_options o = quick();
        o.thread_count = threads;
        std::error_code error;
        EXPECT_FALSE(util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, o, error));
        EXPECT_EQ(error, util::make_error(util::engine_error::failed)) << threads;
        EXPECT_FALSE(fs::exists(dir.path() / "out.bin"));
    }
    EXPECT_EQ(read_file(server.file("log")), "") << "no request got through";
}

#ifdef _WIN32
TEST_F(DownloadNginxTls, SystemStoreIsTrusted) {
    testing_support::trusted_root root(server.file("ca_der"));
    ASSERT_TRUE(root.ok());
    std::error_code error;
    ASSERT_TRUE(util::download_file(server.url("/f.bin", true), dir.wide("out.bin"), {}, quick(), error))
        << error.message();
    EXPECT_TRUE(read_file(dir.path() / "out.bin") == body);
}
#endif

}  // namespace
