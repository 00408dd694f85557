// The engine's TLS decisions over one private PKI (tests/servers/tls_pki.py) served by nginx:
// every case of server certificate, chain, protocol version and, on Windows, certificate store
// ends either with the file, or at once with failure 3, one "TLS refused: REASON" line and at
// most one handshake per worker, whatever budget is left. Run with the installer's settings
// (four connections, a 3000 ms budget) and with one stream. Cases about something else than
// the host's address are asked for by name, so that each shows its own point alone.
#include "tls_refusal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::test_server;

// Where the private PKI's certificates are placed in the system stores for a case (Windows);
// natively the root is handed over as a CA file and only root_in_root applies.
enum class stores {
    root_in_root,
    root_in_ca_only,
    root_in_root_and_disallowed,
    intermediate_disallowed_user,
    intermediate_disallowed_machine,
    leaf_disallowed_user,
    leaf_disallowed_machine,
};

struct tls_case {
    const char* server;  // the nginx case (tests/servers/nginx_server.py, --pki)
    const char* host;
    stores placement;
    util::tls_refusal refused;  // none: the download succeeds
};

using util::tls_refusal;
constexpr tls_case cases[] = {
    {"good", "127.0.0.1", stores::root_in_root, tls_refusal::none},
    {"good", "localhost", stores::root_in_root, tls_refusal::none},
    {"ip_san", "127.0.0.1", stores::root_in_root, tls_refusal::none},
    {"cross_signed", "localhost", stores::root_in_root, tls_refusal::none},
    {"unrelated_extra", "localhost", stores::root_in_root, tls_refusal::none},
    {"tls13", "localhost", stores::root_in_root, tls_refusal::none},
    {"expired", "localhost", stores::root_in_root, tls_refusal::expired},
    {"not_yet_valid", "localhost", stores::root_in_root, tls_refusal::not_yet_valid},
    {"wrong_host", "127.0.0.1", stores::root_in_root, tls_refusal::host_mismatch},
    {"cn_only", "127.0.0.1", stores::root_in_root, tls_refusal::host_mismatch},
    {"dns_for_ip", "127.0.0.1", stores::root_in_root, tls_refusal::host_mismatch},
    {"wildcard_all", "localhost", stores::root_in_root, tls_refusal::host_mismatch},
    {"client_auth", "localhost", stores::root_in_root, tls_refusal::wrong_usage},
    {"sha1", "localhost", stores::root_in_root, tls_refusal::weak_signature},
    {"rsa1024", "localhost", stores::root_in_root, tls_refusal::weak_key},
    {"no_intermediate", "localhost", stores::root_in_root, tls_refusal::unknown_issuer},
    {"tls10_11", "localhost", stores::root_in_root, tls_refusal::protocol_version},
    {"good", "localhost", stores::root_in_ca_only, tls_refusal::unknown_issuer},
    {"good", "localhost", stores::intermediate_disallowed_user, tls_refusal::distrusted},
    {"cross_signed", "localhost", stores::leaf_disallowed_machine, tls_refusal::distrusted},
    {"good", "127.0.0.1", stores::root_in_root_and_disallowed, tls_refusal::unknown_issuer},
    {"good", "localhost", stores::leaf_disallowed_user, tls_refusal::distrusted},
    {"good", "localhost", stores::intermediate_disallowed_machine, tls_refusal::distrusted},
};

int count_lines_with(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

std::string label(const tls_case& c) {
    return std::string(c.server) + " at " + c.host + " (stores " + std::to_string(static_cast<int>(c.placement)) + ")";
}

class TlsDecisions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.failure();
        server.put("f.bin", body);
    }

    // Failed handshakes the case's server logged so far (one line each).
    int handshakes_refused(const char* name) const {
        return count_lines_with(read_all(server.file(std::string("hs_") + name)), "handshak");
    }

#ifdef _WIN32
    // The certificates of the case in their stores, for as long as the result lives.
    std::vector<std::unique_ptr<testing_support::trusted_root>> place(const tls_case& c) const {
        const fs::path root = server.file("root_der");
        const fs::path intermediate = server.file("intermediate_der");
        const fs::path leaf = server.file(std::string("leaf_of_") + c.server);
        std::vector<std::unique_ptr<testing_support::trusted_root>> placed;
        auto put = [&](const fs::path& der, const wchar_t* store, DWORD location) {
            placed.push_back(std::make_unique<testing_support::trusted_root>(der, store, location));
        };
        constexpr DWORD user = CERT_SYSTEM_STORE_CURRENT_USER;
        constexpr DWORD machine = CERT_SYSTEM_STORE_LOCAL_MACHINE;
        switch (c.placement) {
        case stores::root_in_ca_only:
            put(root, L"CA", user);
            break;
        case stores::root_in_root_and_disallowed:
            put(root, L"ROOT", user);
            put(root, L"Disallowed", user);
            break;
        case stores::intermediate_disallowed_user:
            put(root, L"ROOT", user);
            put(intermediate, L"Disallowed", user);
            break;
        case stores::intermediate_disallowed_machine:
            put(root, L"ROOT", user);
            put(intermediate, L"Disallowed", machine);
            break;
        case stores::leaf_disallowed_user:
            put(root, L"ROOT", user);
            put(leaf, L"Disallowed", user);
            break;
        case stores::leaf_disallowed_machine:
            put(root, L"ROOT", user);
            put(leaf, L"Disallowed", machine);
            break;
        case stores::root_in_root:
            put(root, L"ROOT", user);
            break;
        }
        return placed;
    }
#endif

    const std::string body = testing_support::pattern(3 * 262144 + 77, 31);
    test_server server{"nginx_server.py", {"--pki"}};
    testing_support::TempDir dir;
};

TEST_F(TlsDecisions, EachCaseEndsWithTheFileOrAtOnceWithItsReason) {
    for (const tls_case& c : cases) {
#ifdef _WIN32
        auto placed = place(c);
        for (const auto& p : placed) {
            ASSERT_TRUE(p->ok()) << label(c);
        }
#else
        if (c.placement != stores::root_in_root) {
            continue;  // the system stores are Windows'
        }
#endif
        const int refused_before = handshakes_refused(c.server);
        const std::string url =
            std::string("https://") + c.host + ":" + server.value(std::string("port_") + c.server) + "/f.bin";
        for (const int threads : {4, 1}) {
            util::download_options o;
            o.thread_count = threads;
            o.timeout_ms = 3000;
#ifndef _WIN32
            o.ca_file = server.file("root_pem").string();
#endif
            std::error_code error;
            testing::internal::CaptureStdout();
            const bool ok = util::download_file(url, dir.wide("out.bin"), {}, o, error);
            const std::string printed = testing::internal::GetCapturedStdout();
            const std::string where = label(c) + ", " + std::to_string(threads) + " threads: ";
            if (c.refused == tls_refusal::none) {
                EXPECT_TRUE(ok) << where << error.message() << "\n" << printed;
                EXPECT_TRUE(read_all(dir.path() / "out.bin") == body) << where;
            } else {
                EXPECT_FALSE(ok) << where;
                EXPECT_EQ(error, util::make_error(util::engine_error::failed)) << where << error.message();
                EXPECT_EQ(count_lines_with(printed, "TLS refused: "), 1) << where << printed;
                EXPECT_EQ(count_lines_with(printed, std::string("TLS refused: ") + util::tls_refusal_reason(c.refused)),
                          1)
                    << where << printed;
                EXPECT_EQ(count_lines_with(printed, "Error"), 1) << where << "one line, no retry:\n" << printed;
                EXPECT_FALSE(fs::exists(dir.path() / "out.bin")) << where;
            }
            fs::remove(dir.path() / "out.bin");
        }
        if (c.refused != tls_refusal::none) {
            // A retried refusal costs a handshake per attempt: 30 and more within the budget.
            EXPECT_LE(handshakes_refused(c.server) - refused_before, 4 + 1) << label(c);
        }
#ifdef _WIN32
        for (auto& p : placed) {
            EXPECT_TRUE(p->remove()) << label(c) << ": a certificate stays in its store";
        }
#endif
    }
}

}  // namespace
