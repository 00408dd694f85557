// The trust anchors of the engine's TLS contexts on Windows: what is added, and that a context
// that would get none refuses with a line saying why.
#include <gtest/gtest.h>
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include <algorithm>
#include <cwchar>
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

// What a test places in a system store is gone again afterwards, in every store and location the
// tests use: otherwise later cases run with an earlier case's roots and distrusted certificates.
TEST(TestStores, ACertificatePlacedIsRemovedAgain) {
    testing_support::test_server server("nginx_server.py", {"--tls"});
    ASSERT_TRUE(server.ok()) << server.failure();
    const std::string ca = testing_support::read_all(server.file("ca_der"));
    const struct {
        const wchar_t* store;
        DWORD location;
    } places[] = {
        {L"ROOT", CERT_SYSTEM_STORE_CURRENT_USER},        {L"CA", CERT_SYSTEM_STORE_CURRENT_USER},
        {L"Disallowed", CERT_SYSTEM_STORE_CURRENT_USER},  {L"ROOT", CERT_SYSTEM_STORE_LOCAL_MACHINE},
        {L"Disallowed", CERT_SYSTEM_STORE_LOCAL_MACHINE},
    };
    for (const auto& p : places) {
        const std::string where(p.store, p.store + std::wcslen(p.store));
        {
            testing_support::trusted_root placed(server.file("ca_der"), p.store, p.location);
            ASSERT_TRUE(placed.ok()) << where;
            EXPECT_TRUE(testing_support::trusted_root::in_store(ca, p.store, p.location)) << where;
            EXPECT_TRUE(placed.remove()) << where << " still has the certificate";
        }
        EXPECT_FALSE(testing_support::trusted_root::in_store(ca, p.store, p.location)) << where;
    }
    const std::vector<std::string> roots = util::system_root_certificates();
    EXPECT_EQ(std::count(roots.begin(), roots.end(), ca), 0);
    const std::vector<std::string> distrusted = util::system_distrusted_certificates();
    EXPECT_EQ(std::count(distrusted.begin(), distrusted.end(), ca), 0);
}

}  // namespace
