// The trust anchors of the engine's TLS contexts on Windows: what is added, and that a context
// that would get none refuses with a line saying why.
#include <gtest/gtest.h>
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "download_fixtures.h"
#include "test_server.h"
#include "trust_store.h"

namespace {

struct ctx_free {
    void operator()(WOLFSSL_CTX* c) const { wolfSSL_CTX_free(c); }
};

TEST(TrustAnchors, NoneLoadedRefusesWithALogLine) {
    testing_support::test_server server("nginx_server.py", {"--tls"});
    ASSERT_TRUE(server.ok()) << server.failure();
    const std::string ca = testing_support::read_all(server.file("ca_der"));
    ASSERT_FALSE(ca.empty());
    const struct {
        const char* name;
        std::vector<std::string> certificates;
        bool loaded;
    } cases[] = {
        {"empty store", {}, false},
        {"nothing readable", {std::string("not a certificate"), ca.substr(0, ca.size() / 2)}, false},
        {"one good among bad", {std::string("not a certificate"), ca}, true},
    };
    wolfSSL_Init();
    for (const auto& c : cases) {
        std::unique_ptr<WOLFSSL_CTX, ctx_free> ctx(wolfSSL_CTX_new(wolfTLS_client_method()));
        ASSERT_TRUE(ctx);
        testing::internal::CaptureStdout();
        EXPECT_EQ(util::load_trust_anchors(ctx.get(), c.certificates), c.loaded) << c.name;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("TLS Error: none of the") != std::string::npos, !c.loaded) << c.name << ": " << printed;
    }
}

}  // namespace
