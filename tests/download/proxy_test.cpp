// The platform-neutral proxy rules: how a Windows proxy list and bypass list turn into
// libcurl's proxy for one URL.
#include "proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // <local> and 10.* have no counterpart in libcurl's list and are left out. *.corp.example
    // loses its asterisk and becomes a suffix, and names are lowered to one case.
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
        // The bypass list is handed on only with a proxy, for redirects to be checked against.
        // <local> cannot be expressed there, so .direct.example is what remains of the two
        // entries.
        EXPECT_EQ(route.no_proxy, route.proxy.empty() ? "" : ".direct.example") << r.url;
    }
    EXPECT_EQ(util::fixed_proxy_route({}, "http://a/").proxy, "") << "nothing set: direct";
}

// An automatic configuration's whole list, in both forms a platform hands it out.
TEST(ProxyRules, AutomaticAnswersKeepTheirWholeList) {
    using list = std::vector<std::string>;
    // An empty string in the expected list is a direct connection, so {""} means "go direct" while
    // {} means that no usable entry was found. Order is kept, repeats are dropped, and keywords
    // match in either case.
    const struct {
        const char* answer;
        list expected;
    } script[] = {
        {"PROXY dead:8080; DIRECT", {"http://dead:8080", ""}},
        {"PROXY dead; PROXY good:3128", {"http://dead:80", "http://good:3128"}},
        {"  proxy a:1 ;SOCKS s:1080; SOCKS5 t:1; direct", {"http://a:1", "socks4://s:1080", "socks5://t:1", ""}},
        {"DIRECT", {""}},
        {"PROXY a:1; PROXY a:1", {"http://a:1"}},
        {"HTTPS h:443; PROXY a:1", {"http://a:1"}},  // a kind libcurl is not given here: left out
        {"", {}},
    };
    for (const auto& c : script) {
        EXPECT_EQ(util::proxies_from_script_answer(c.answer), c.expected) << c.answer;
    }
    // This form has bare addresses without the PROXY keyword, parted by semicolons or spaces;
    // DIRECT again becomes an empty string.
    EXPECT_EQ(util::proxies_from_winhttp_list("dead:8080;good:3128"), (list{"http://dead:8080", "http://good:3128"}));
    EXPECT_EQ(util::proxies_from_winhttp_list("a:1 DIRECT"), (list{"http://a:1", ""}));
}

// A dead entry is skipped for the rest of the run, by every request; when all are dead the
// first is used again, and a direct entry is never taken for dead.
TEST(ProxyRules, DeadEntriesAreRememberedForTheRun) {
    // The record of dead proxies belongs to the process, not to a route, so it is cleared here and
    // again at the end to keep other tests unaffected.
    util::forget_dead_proxies();
    util::proxy_route route;
    route.decided = true;
    route.proxy = "http://dead:1";
    route.fallbacks = {"http://good:2", ""};
    EXPECT_EQ(util::current_proxy(route), "http://dead:1");
    // True tells the caller that another entry remains and a new attempt is worthwhile;
    // current_proxy then names that entry, going through proxy first and fallbacks after it in
    // order.
    EXPECT_TRUE(util::proxy_unreachable(route, "http://dead:1"));
    EXPECT_EQ(util::current_proxy(route), "http://good:2");
    util::proxy_route other = route;  // another address with the same answer
    EXPECT_EQ(util::current_proxy(other), "http://good:2");
    EXPECT_TRUE(util::proxy_unreachable(route, "http://good:2"));
    EXPECT_EQ(util::current_proxy(route), "") << "then direct";
    EXPECT_FALSE(util::proxy_unreachable(route, "")) << "a direct failure is the server's";

    util::proxy_route two;
    two.decided = true;
    two.proxy = "http://x:1";
    two.fallbacks = {"http://y:2"};
    EXPECT_TRUE(util::proxy_unreachable(two, "http://x:1"));
    // y:2 was the last entry not yet dead, so there is nothing to switch to and the failure
    // stands.
    EXPECT_FALSE(util::proxy_unreachable(two, "http://y:2")) << "none left";
    EXPECT_EQ(util::current_proxy(two), "http://x:1") << "the first again, for the usual retries";

    util::proxy_route single;
    single.decided = true;
    single.proxy = "http://x:1";
    // Without fallbacks the first failure is already final.
    EXPECT_FALSE(util::proxy_unreachable(single, "http://x:1"));
    util::forget_dead_proxies();
}

}  // namespace
