// The name rules of the server certificate check, on their own: a host name against one DNS
// entry, and which hosts are IP addresses (those are matched against IP entries only).
#include "tls_leaf_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DnsNameRule, WildcardsStandForOneLabelUnderAtLeastTwo) {
    const struct {
        const char* pattern;
        const char* host;
        bool matches;
    } cases[] = {
        {"download.example.com", "download.example.com", true},
        {"Download.Example.COM", "download.example.com.", true},
        {"download.example.com", "cdn.example.com", false},
        {"*.example.com", "cdn.example.com", true},
        {"*.example.com", "a.cdn.example.com", false},  // one label only
        {"*.example.com", "example.com", false},
        {"*.example.com", ".example.com", false},
        {"*", "localhost", false},  // every name: refused as browsers do
        {"*.com", "example.com", false},
        {"*.", "localhost", false},
        {"*.*.example.com", "a.b.example.com", false},
        {"d*.example.com", "download.example.com", false},  // partial wildcards are not honoured
        {"", "localhost", false},
        {"localhost", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::dns_name_matches(c.pattern, c.host), c.matches) << c.pattern << " / " << c.host;
    }
}

TEST(DnsNameRule, IpAddressesAreToldFromNames) {
    const struct {
        const char* host;
        const char* bytes;  // nullptr: not an IP address
        size_t size;
    } cases[] = {
        {"127.0.0.1", "\x7f\x00\x00\x01", 4},
        {"10.20.30.40", "\x0a\x14\x1e\x28", 4},
        {"::1", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16},
        {"fe80::1:2", "\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\x01\0\x02", 16},
        {"::ffff:127.0.0.1", "\0\0\0\0\0\0\0\0\0\0\xff\xff\x7f\0\0\x01", 16},
        {"1:2:3:4:5:6:7:8", "\0\x01\0\x02\0\x03\0\x04\0\x05\0\x06\0\x07\0\x08", 16},
        {"localhost", nullptr, 0},
        {"127.0.0.1.example.com", nullptr, 0},
        {"127.0.0", nullptr, 0},
        {"256.0.0.1", nullptr, 0},
        {"01.2.3.4", nullptr, 0},
        {"1::2::3", nullptr, 0},
        {"1:2:3:4:5:6:7", nullptr, 0},
        {"12345::1", nullptr, 0},
    };
    for (const auto& c : cases) {
        std::string bytes;
        const bool ip = util::parse_ip_address(c.host, bytes);
        EXPECT_EQ(ip, c.bytes != nullptr) << c.host;
        if (c.bytes && ip) {
            EXPECT_EQ(bytes, std::string(c.bytes, c.size)) << c.host;
        }
    }
}

}  // namespace
