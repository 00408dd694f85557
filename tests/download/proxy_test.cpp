// The platform-neutral proxy rules: how a Windows proxy list and bypass list turn into
// libcurl's proxy for one URL.
#include "proxy.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyRules, ProxyListPicksTheEntryForTheScheme) {
    struct row {
        const char* list;
        const char* scheme;
        const char* expected;
    };
    const row rows[] = {
        {"127.0.0.1:3128", "http", "http://127.0.0.1:3128"},
        {"127.0.0.1:3128", "https", "http://127.0.0.1:3128"},
        {"proxy.corp", "http", "http://proxy.corp:80"},  // Windows' default port, not libcurl's 1080
        {"http://proxy.corp:8080/", "https", "http://proxy.corp:8080"},
        {"http=a:1;https=b:2", "http", "http://a:1"},
        {"http=a:1;https=b:2", "https", "http://b:2"},  // an HTTPS proxy entry is reached by CONNECT
        {"HTTP=a:1", "https", ""},                      // only plain HTTP goes through a proxy
        {"http=a:1;socks=s:1080", "https", "socks4://s:1080"},
        {"ftp=f:21 c:3", "http", "http://c:3"},
        {"[::1]:3128", "http", "http://[::1]:3128"},
        {"[::1]", "http", "http://[::1]:80"},
        {"first:1;second:2", "http", "http://first:1"},  // an automatic answer's list: the first one
        {"", "http", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(util::proxy_from_list(r.list, r.scheme), r.expected) << r.list << " / " << r.scheme;
    }
}

TEST(ProxyRules, BypassListAsWindowsReadsIt) {
    struct row {
        const char* bypass;
        const char* host;
        bool direct;
    };
    const row rows[] = {
        {"<local>", "intranet", true},
        {"<local>", "localhost", true},
        {"<local>", "127.0.0.1", false},
        {"<local>", "server.corp", false},
        {"<local>", "::1", false},
        {"*.corp.example", "dl.corp.example", true},
        {"*.corp.example", "corp.example", false},
        {"*.CORP.example", "DL.corp.EXAMPLE", true},
        {"10.*", "10.1.2.3", true},
        {"10.*", "110.1.2.3", false},
        {"127.0.0.1; other", "127.0.0.1", true},
        {"a.com,b.com", "b.com", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"", "anything", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(util::proxy_bypassed(r.bypass, r.host), r.direct) << r.bypass << " / " << r.host;
    }
}

TEST(ProxyRules, BypassEntriesLibcurlCanApplyToRedirects) {
    EXPECT_EQ(util::curl_no_proxy("<local>;*.corp.example;10.*;Host.Example;127.0.0.1"),
              ".corp.example,host.example,127.0.0.1");
    EXPECT_EQ(util::curl_no_proxy("<local>"), "");
}

TEST(ProxyRules, UrlParts) {
    struct row {
        const char* url;
        const char* scheme;
        const char* host;
    };
    const row rows[] = {
        {"https://Dl.Example.com:8443/a/b?c", "https", "dl.example.com"},
        {"http://user:pw@host/x", "http", "host"},
        {"HTTP://[::1]:8080/", "http", "::1"},
        {"http://127.0.0.1", "http", "127.0.0.1"},
        {"http://h?q=@x", "http", "h"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(util::url_scheme(r.url), r.scheme) << r.url;
        EXPECT_EQ(util::url_host(r.url), r.host) << r.url;
    }
}

TEST(ProxyRules, FixedRouteForOneUrl) {
    util::proxy_settings s;
    s.proxy = "http=127.0.0.1:3128;https=127.0.0.1:3129";
    s.bypass = "<local>;*.direct.example";
    struct row {
        const char* url;
        const char* proxy;
    };
    const row rows[] = {
        {"http://127.0.0.1:8080/f.bin", "http://127.0.0.1:3128"},
        {"https://127.0.0.1:8443/f.bin", "http://127.0.0.1:3129"},
        {"http://localhost:8080/f.bin", ""},
        {"https://dl.direct.example/f.bin", ""},
    };
    for (const auto& r : rows) {
        const util::proxy_route route = util::fixed_proxy_route(s, r.url);
        EXPECT_TRUE(route.decided) << r.url;
        EXPECT_EQ(route.proxy, r.proxy) << r.url;
        EXPECT_EQ(route.no_proxy, route.proxy.empty() ? "" : ".direct.example") << r.url;
    }
    EXPECT_EQ(util::fixed_proxy_route({}, "http://a/").proxy, "") << "nothing set: direct";
}

}  // namespace
