#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "device_id.h"
#include "http_url.h"

namespace {

TEST(SplitServiceUrl, Table) {
    struct Case {
        const char* url;
        const char* host;
        uint16_t port;
        const char* path;
        bool secure;
    };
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
    EXPECT_EQ(EffectivePort(ServiceUrl{"h", 0, "/", true}), 443);
    EXPECT_EQ(EffectivePort(ServiceUrl{"h", 0, "/", false}), 80);
    EXPECT_EQ(EffectivePort(ServiceUrl{"h", 8080, "/", true}), 8080);
}

// The argument rules of CommandLineToArgvW and the C runtime for one quoted argument:
// 2n backslashes before a quote give n and end the quotes, 2n+1 give n and a quote;
// backslashes elsewhere are literal.
std::string ParseQuotedArgument(const std::string& quoted) {
    std::string out;
    size_t i = 0;
    EXPECT_EQ(quoted.front(), '"');
    ++i;
    while (i < quoted.size()) {
        size_t n = 0;
        while (i < quoted.size() && quoted[i] == '\\') {
            ++n;
            ++i;
        }
        if (i < quoted.size() && quoted[i] == '"') {
            out.append(n / 2, '\\');
            if (n % 2 == 0) {
                EXPECT_EQ(i, quoted.size() - 1) << "argument ended early in " << quoted;
                return out;
            }
            out.push_back('"');
            ++i;
        } else {
            out.append(n, '\\');
            if (i < quoted.size()) {
                out.push_back(quoted[i++]);
            }
        }
    }
    ADD_FAILURE() << "no closing quote in " << quoted;
    return out;
}

TEST(EscapeForCommandLine, ComesBackUnchangedThroughArgumentParsing) {
    const std::vector<std::string> texts = {
        "[{\"l\":6,\"n\":8}]",
        "[{\"o\":\"say \\\"hi\\\"\"}]",  // JSON escapes: backslash before quote
        "[{\"p\":\"C:\\\\dir\\\\\"}]",   // backslashes before the closing quote
        "trailing backslash \\",        "trailing pair \\\\", "\\\\\\\"", "", "plain text with spaces",
    };
    for (const std::string& text : texts) {
        std::string escaped = text + "\n";
        EscapeForCommandLine(escaped);
        EXPECT_EQ(ParseQuotedArgument("\"" + escaped + "\""), text) << escaped;
    }
}

TEST(EscapeForCommandLine, StopsAtTheFirstLineFeed) {
    std::string t = "[1]\n[2]\n";
    EscapeForCommandLine(t);
    EXPECT_EQ(t, "[1]");
    std::string q = "a\"b\\\"c";
    EscapeForCommandLine(q);
    EXPECT_EQ(q, "a\\\"b\\\\\\\"c");
}

TEST(IsValidDeviceId, LengthAndHyphens) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0f8fad5bd-9cb-469f-a165-708677289500", true},    // 36, four hyphens anywhere
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},    // 35
        {"0f8fad5b-d9cb-469f-a165-70867728950ee", false},  // 37
        {"0f8fad5bxd9cb-469f-a165-70867728950e", false},   // three hyphens
        {"------------------------------------", true},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidDeviceId(c.text.data(), c.text.size()), c.valid) << c.text;
    }
    EXPECT_FALSE(IsValidDeviceId(nullptr, 36));
}

TEST(DeviceIdAnswer, Table) {
    struct Case {
        std::string body;
        bool ok;
        std::string id;
    };
    const std::string good = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const Case cases[] = {
        {"{\"code\":0,\"dev_id\":\"" + good + "\"}", true, "dev_id_" + good},
        {"\"dev_id\":\"" + good, true, "dev_id_" + good},  // no closing quote: to the end
        {"{\"dev_id\": \"" + good + "\"}", false, ""},     // the exact text is looked for
        {"{\"dev_id\":\"\"}", false, ""},
        {"{\"dev_id\":\"" + good.substr(1) + "\"}", false, ""},
        {"", false, ""},
        {"<html>500</html>", false, ""},
    };
    for (const Case& c : cases) {
        std::string id = "unchanged";
        EXPECT_EQ(ParseDeviceIdAnswer(c.body, id), c.ok) << c.body;
        EXPECT_EQ(id, c.ok ? c.id : "unchanged") << c.body;
    }
}

TEST(DeviceIdTexts, LocalIdRequestBodyAndVid) {
    const unsigned char tail[8] = {0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};
    EXPECT_EQ(FormatLocalDeviceId(0x0F8FAD5B, 0xD9CB, 0x469F, tail), "dev_id_0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(DeviceIdRequestBody("x-1"), "{\"xid\":\"x-1\"}\n");
    EXPECT_EQ(DeviceIdRequestBody(nullptr), "{\"xid\":\"\"}\n");

    std::string vid;
    EXPECT_TRUE(ParseVidAnswer("{\"vid\":\"V123\",\"x\":1}", vid));
    EXPECT_EQ(vid, "V123");
    EXPECT_TRUE(ParseVidAnswer("{\"vid\": \"V9\"}", vid));
    EXPECT_EQ(vid, "V9");
    EXPECT_FALSE(ParseVidAnswer("{\"vid\":12}", vid));
    EXPECT_FALSE(ParseVidAnswer("{}", vid));

    std::string text;
    EXPECT_TRUE(VidReportText("V9", "dev_id_a", true, text));
    EXPECT_EQ(text, "{\"dev_ids\":[\"dev_id_a\"],\"vid\":\"V9\"}\n");
    EXPECT_FALSE(VidReportText("V9", "dev_id_a", false, text));
}

}  // namespace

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
    EXPECT_TRUE(IsAcceptedServiceAddress("http://127.0.0.1:5000/c", "http://127.0.0.1"));
    EXPECT_FALSE(IsAcceptedServiceAddress("http://127.0.0.2:5000/c", "http://127.0.0.1"));
}
