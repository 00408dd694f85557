// The service addresses: split into host, port, path and scheme, and accepted only for the
// maker's host over its scheme.
#include "http_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SplitServiceUrl, Table) {
    struct Case {
        const char* url;
        const char* host;
        uint16_t port;
        const char* path;
        bool secure;
    };
    // Port 0 means that the address names none. Text after the colon counts as a port only if it
    // is a number that fits: 99999 is above 65535, so "host:99999" stays whole as the host. Colons
    // inside the brackets of an IPv6 address do not start a port.
    const Case cases[] = {
        {"https://ana.example.cn/api/v2/soft/collect?s=", "ana.example.cn", 0, "/api/v2/soft/collect?s=", true},
        {"http://ana.example.cn/x", "ana.example.cn", 0, "/x", false},
        {"http://127.0.0.1:18443/api/v2/soft/vid", "127.0.0.1", 18443, "/api/v2/soft/vid", false},
        {"https://host:443/a", "host", 443, "/a", true},
        {"http://host:/a", "host:", 0, "/a", false},  // not a port: stays in the host
        {"http://host:99999/a", "host:99999", 0, "/a", false},
        {"http://host:8x/a", "host:8x", 0, "/a", false},
        {"http://[::1]:8080/a", "[::1]", 8080, "/a", false},
        {"http://[::1]/a", "[::1]", 0, "/a", false},
        {"xhttps://host/p", "host", 0, "/p", true},  // the scheme is searched, not anchored
    };
    for (const Case& c : cases) {
        ServiceUrl u;
        SplitServiceUrl(c.url, u);
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
        EXPECT_EQ(u.secure, c.secure) << c.url;
    }
}

TEST(SplitServiceUrl, WithoutPathOrSchemeKeepsPreviousValuesAndClearsTheFlag) {
    for (const char* url : {"https://host.only", "ftp://x/y", "", "http://nohost"}) {
        ServiceUrl u{"old", 81, "/old", true};
        SplitServiceUrl(url, u);
        EXPECT_EQ(u.host, "old") << url;
        EXPECT_EQ(u.port, 81) << url;
        EXPECT_EQ(u.path, "/old") << url;
        EXPECT_FALSE(u.secure) << url;
    }
    // Port 0 is resolved from the scheme, and a port given in the address wins over it: 8080 stays
    // 8080 although the flag is set.
    EXPECT_EQ(EffectivePort(ServiceUrl{"h", 0, "/", true}), 443);
    EXPECT_EQ(EffectivePort(ServiceUrl{"h", 0, "/", false}), 80);
    EXPECT_EQ(EffectivePort(ServiceUrl{"h", 8080, "/", true}), 8080);
}

TEST(IsAcceptedServiceAddress, OnlyTheMakersHostOverItsScheme) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const std::string base = "https://ana.savrana.cn";
    for (const Case& c : {
             Case{"https://ana.savrana.cn/api/v2/soft/collect?s=", true},
             Case{"HTTPS://Ana.Savrana.CN/api/v2/soft/collect?s=", true},
             Case{"https://ana.savrana.cn:8443/c", true},
             Case{"http://ana.savrana.cn/api/v2/soft/collect?s=", false},
             Case{"https://evil.example/api/v2/soft/collect?s=", false},
             Case{"https://ana.savrana.cn.evil.example/c", false},
             Case{"https://ana.savrana.cn@evil.example/c", false},
             Case{"https://evil.example/?u=https://ana.savrana.cn/c", false},
             Case{"https://ana.savrana.cn", false},
             Case{"https://ana.savrana.cn:x/c", false},
             Case{"https://ana.savrana.cn/c d", false},
             Case{"ana.savrana.cn/c", false},
             Case{"", false},
         }) {
        EXPECT_EQ(IsAcceptedServiceAddress(c.address, base), c.accepted) << c.address;
    }
    // The scheme comes from the base and is not fixed to https, so a plain local address passes
    // when the base is one too.
    EXPECT_TRUE(IsAcceptedServiceAddress("http://127.0.0.1:5000/c", "http://127.0.0.1"));
    EXPECT_FALSE(IsAcceptedServiceAddress("http://127.0.0.2:5000/c", "http://127.0.0.1"));
}

}  // namespace
