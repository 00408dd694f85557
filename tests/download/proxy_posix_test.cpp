// Natively the proxy stays libcurl's own business: http_proxy and no_proxy apply unchanged.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "download_fixtures.h"
#include "request.h"
#include "test_server.h"

namespace {

using testing_support::read_all;
using testing_support::test_server;

TEST(ProxyEnvironment, LibcurlsVariablesStillDecide) {
    test_server web("nginx_server.py");
    test_server proxy("proxy_server.py");
    ASSERT_TRUE(web.ok()) << web.failure();
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    web.put("f.txt", "through");
    struct row {
        const char* no_proxy;
        bool proxied;
    };
    for (const row r : {row{"", true}, row{"127.0.0.1", false}}) {
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
        setenv("no_proxy", r.no_proxy, 1);
        // The proxy's log grows over both rows, so its length is taken first and only what this
        // row adds is examined.
        const size_t before = read_all(proxy.file("log")).size();
        util::request_session s;
        s.set_url(web.url("/f.txt"));
        EXPECT_EQ(s.get().text, "through") << r.no_proxy;
        const std::string added = read_all(proxy.file("log")).substr(before);
        // The text arrives on either route, so the log has to tell them apart: a request sent to a
        // proxy names the full URL, while a direct one names just the path and goes to the web
        // server.
        EXPECT_EQ(added.find("GET " + web.url("/f.txt")) != std::string::npos, r.proxied) << r.no_proxy;
    }
    unsetenv("http_proxy");
    unsetenv("no_proxy");
}

}  // namespace
