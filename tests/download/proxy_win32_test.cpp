// Downloads through the proxy of the user's Internet settings, against tinyproxy and nginx on
// loopback. The settings are written where Windows keeps them (the Internet Settings values and
// the current connection's settings record) into a private copy of HKEY_CURRENT_USER that only
// this process sees, so that other test programs sharing the prefix keep their direct routes.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "files.h"
#include "proxy.h"
#include "request.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;

// Relative to HKEY_CURRENT_USER, so the same path leads into the private copy once the override is
// in place.
constexpr const wchar_t* internet_settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Flags of the connection settings record.
constexpr uint32_t direct = 1;
constexpr uint32_t fixed_proxy = 2;
constexpr uint32_t config_script = 4;
constexpr uint32_t auto_detect = 8;

// One test's setup, written as {flags, proxy, bypass, script}; the order of the fields matters to
// those initialisers. The flags are single bits that add up: direct | fixed_proxy | config_script
// is 1 + 2 + 4 = 7. A default object means a plain direct connection.
struct settings {
    uint32_t flags = direct;
    std::string proxy;
    std::string bypass;
    std::string script;
};

// The user's Internet settings while this object lives, seen by this process only.
class user_settings {
public:
    // The order counts. The private key is created while HKEY_CURRENT_USER still means the real
    // one, then the override is set, and only then are the settings written, so that they land in
    // the copy. Only one object may live at a time, because the destructor puts the real key back
    // and would end an outer object's override too.
    explicit user_settings(const settings& s) {
        std::random_device rd;
        // The random numbers keep test programs that run side by side from sharing a key.
        path_ = L"Software\\AutoUpdate tests\\proxy " + std::to_wstring(rd()) + std::to_wstring(rd());
        DWORD disposition = 0;
        // Handles given to RegOverridePredefKey stay open: Wine keeps and later closes the one it
        // gets, and restoring with NULL leaves it without a usable HKEY_CURRENT_USER; the real
        // key is restored from RegOpenCurrentUser's handle instead.
        HKEY own = nullptr;
        // The chain stops at the first call that fails, leaving overridden_ false, so ok() reports
        // it and the destructor leaves the registry alone.
        if (RegOpenCurrentUser(KEY_ALL_ACCESS, &real_) != ERROR_SUCCESS ||
            RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &own,
                            &disposition) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, own) != ERROR_SUCCESS) {
            return;
        }
        overridden_ = true;
        write(s);
        // Settings read before this point would otherwise still be used, since they are kept for
        // the whole run.
        util::forget_proxy_settings();
    }
    ~user_settings() {
        if (overridden_) {
            // The real key must be back first: path_ is relative to it, and under the override the
            // deletion would look inside the private copy.
            RegOverridePredefKey(HKEY_CURRENT_USER, real_);
            RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
            RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\AutoUpdate tests");  // only once empty
        }
        // The next reader must not be served this object's settings from memory.
        util::forget_proxy_settings();
    }
    // A copy would restore the key and delete the tree a second time.
    user_settings(const user_settings&) = delete;
    user_settings& operator=(const user_settings&) = delete;
    // Tests assert this before doing anything else, because without the override their requests
    // would follow the real user's settings.
    bool ok() const { return overridden_; }

    // Changes the settings as the user would while the installer runs.
    void write(const settings& s) {
        // Does not call forget_proxy_settings, so what the process has already read stays in
        // force. One test relies on this to show that settings are read once.
        DWORD disposition = 0;
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, internet_settings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition);
        // The plain values and the binary record describe the same setup, so the switch is derived
        // from the same flag bit that goes into the record.
        const DWORD enable = (s.flags & fixed_proxy) ? 1 : 0;
        RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        set_text(key, L"ProxyServer", s.proxy);
        set_text(key, L"ProxyOverride", s.bypass);
        if (!s.script.empty()) {
            set_text(key, L"AutoConfigURL", s.script);
        }
        HKEY connections = nullptr;
        RegCreateKeyExW(key, L"Connections", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &connections, &disposition);
        const std::string record = connection_record(s);
        RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(record.data()), static_cast<DWORD>(record.size()));
        RegCloseKey(connections);
        RegCloseKey(key);
    }

private:
    static void set_text(HKEY key, const wchar_t* name, const std::string& value) {
        // Widens byte by byte, which is right for ASCII; the addresses and lists written here
        // contain nothing else.
        const std::wstring wide(value.begin(), value.end());
        // The size is in bytes and includes the closing zero: "a:1" takes (3 + 1) * 2 = 8.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    // The record Windows keeps for the current connection: version, change counter, flags, then
    // the proxy list, the bypass list and the script address, each a length and its bytes.
    static std::string connection_record(const settings& s) {
        std::string out;
        // Writes the lowest byte first, so flags of 7 become 07 00 00 00.
        auto put32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out += static_cast<char>((v >> (8 * i)) & 0xff);
            }
        };
        auto put_text = [&](const std::string& text) {
            put32(static_cast<uint32_t>(text.size()));
            out += text;
        };
        put32(0x46);
        put32(1);
        put32(s.flags);
        put_text(s.proxy);
        put_text(s.bypass);
        put_text(s.script);
        out.append(32, '\0');
        return out;
    }

    std::wstring path_;
    HKEY real_ = nullptr;
    // True only after all three registry calls in the constructor succeeded; it decides whether
    // there is anything to undo.
    bool overridden_ = false;
};

// Names no CA file, so a download from the TLS server with these options alone is refused; fetch()
// adds the server's own CA.
util::download_options quick() {
    util::download_options o;
    o.timeout_ms = 3000;
    o.progress_interval_ms = 20;
    return o;
}

// Requests tinyproxy took: "GET http://host:port/path" and "CONNECT host:port".
std::vector<std::string> proxied(const test_server& proxy) {
    const std::string log = read_all(proxy.file("log"));
    static const std::regex line(R"(Request \(file descriptor \d+\): (\S+ \S+) HTTP)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Callers can leave off the end of a target, such as the query after /goto.
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// Counts since the server started, not since the last call; a test that needs one download's share
// must take a count before it.
int served(const test_server& server) {
    return static_cast<int>(testing_support::parse_log(read_all(server.file("log"))).size());
}

std::string proxy_address(const test_server& proxy) {
    return "127.0.0.1:" + std::to_string(proxy.port());
}

// Something that refuses connections: a port that was free a moment ago.
std::string closed_address() {
    // The address is built before the local server is destroyed, and its port is released on
    // return. Nothing reserves the port afterwards, so callers use the address soon.
    test_server gone("proxy_server.py");
    return proxy_address(gone);
}

// GoogleTest builds a new fixture for each test, so both servers start with empty logs and the
// counts below refer to one test. A failed assertion in SetUp keeps the test body from running.
class ProxyDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.ok()) << web.failure();
        ASSERT_TRUE(secure.ok()) << secure.failure();
        web.put("f.bin", body);
        secure.put("f.bin", body);
    }
    // Every call writes the same out.bin, so the content has to be compared before the next fetch.
    bool fetch(const std::string& url, int threads, std::error_code& error) {
        util::download_options o = quick();
        o.thread_count = threads;
        o.ca_file = secure.file("ca").string();
        return util::download_file(url, dir.wide("out.bin"), {}, o, error);
    }
    // The same server under a name without a dot: <local> and the script's host test apply to it,
    // while the numeric address of url() is not matched by either.
    std::string local_url(const test_server& s, const std::string& path) const {
        return "http://localhost:" + std::to_string(s.port()) + path;
    }

    // 4 * 262144 + 12345 is 1060921 bytes. Cut into pieces of 262144 that makes four full ones and
    // a short fifth, in line with the five requests the tests expect at least from a download with
    // four threads.
    const std::string body = pattern(4 * 262144 + 12345, 31);
    test_server web{"nginx_server.py"};
    test_server secure{"nginx_server.py", {"--tls"}};
    TempDir dir;
};

TEST_F(ProxyDownloads, FixedProxyCarriesHttpAndHttpsWithTheServersCertificateChecked) {
    test_server proxy("proxy_server.py");
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    user_settings user({fixed_proxy, "http=" + proxy_address(proxy) + ";https=" + proxy_address(proxy), "", ""});
    ASSERT_TRUE(user.ok());
    // Four threads fetch in segments and one thread fetches a single stream; the two take
    // different paths, so each is tried over HTTP and HTTPS.
    for (const int threads : {4, 1}) {
        for (const bool tls : {false, true}) {
            std::error_code error;
            const std::string url = (tls ? secure : web).url("/f.bin", tls);
            ASSERT_TRUE(fetch(url, threads, error)) << url << ": " << error.message();
            EXPECT_TRUE(read_all(dir.path() / "out.bin") == body) << url << " threads " << threads;
        }
    }
    const auto through = proxied(proxy);
    // At least five segments from the run with four threads and one request from the single
    // stream.
    EXPECT_GE(count_prefix(through, "GET " + web.url("/f.bin")), 6) << "segments and single stream";
    // Two plain HTTP downloads went through here, so a count of one also says that one of them
    // sends no probe.
    EXPECT_EQ(count_prefix(through, "HEAD " + web.url("/f.bin")), 1) << "the probe";
    // For HTTPS the proxy sees just the tunnel's host and port, never the path, so tunnels are
    // counted instead: at least one for each of the two runs.
    EXPECT_GE(count_prefix(through, "CONNECT 127.0.0.1:" + std::to_string(secure.port())), 2);
    EXPECT_EQ(count_prefix(through, "GET http://localhost"), 0);

    // The tunnel reaches the server itself: a certificate the installer does not trust is
    // still refused behind the proxy.
    util::download_options untrusted = quick();
    std::error_code error;
    EXPECT_FALSE(util::download_file(secure.url("/f.bin", true), dir.wide("other.bin"), {}, untrusted, error));
    // The private settings are still in force here, so this download also takes the proxy, and the
    // one thing it lacks is the CA file.
    EXPECT_EQ(error, util::make_error(util::engine_error::failed));
}

TEST_F(ProxyDownloads, BypassListSendsLocalNamesDirect) {
    test_server proxy("proxy_server.py");
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    user_settings user({fixed_proxy, proxy_address(proxy), "<local>", ""});
    ASSERT_TRUE(user.ok());
    std::error_code error;
    ASSERT_TRUE(fetch(local_url(web, "/f.bin"), 4, error)) << error.message();
    EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
    // Has to be checked before the second download, which fills the same log.
    EXPECT_TRUE(proxied(proxy).empty()) << "a name without a dot goes direct";
    const int direct_requests = served(web);
    EXPECT_GE(direct_requests, 5);

    ASSERT_TRUE(fetch(web.url("/f.bin"), 4, error)) << error.message();
    EXPECT_GE(count_prefix(proxied(proxy), "GET " + web.url("/f.bin")), 5) << "an address goes through the proxy";
}

TEST_F(ProxyDownloads, AutoConfigScriptChoosesTheProxyForOneHostAndDirectForAnother) {
    test_server proxy("proxy_server.py");
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    // The script comes from a server of its own, which logs its requests and stops at once.
    test_server script("fault_server.py");
    ASSERT_TRUE(script.ok()) << script.failure();
    // Written after the proxy has started, because its port becomes part of the script's text.
    script.put("proxy.pac",
               "function FindProxyForURL(url, host) {\n"
               "  if (host == \"localhost\") return \"DIRECT\";\n"
               "  return \"PROXY " +
                   proxy_address(proxy) + "\";\n}\n");
    {
        // The fixed proxy named beside the script is a dead one: the script's answer wins.
        user_settings user({direct | fixed_proxy | config_script, closed_address(), "", script.url("/proxy.pac")});
        ASSERT_TRUE(user.ok());
        std::error_code error;
        // This URL has the numeric host, so the script sends it to the proxy; the localhost URL
        // below gets DIRECT.
        ASSERT_TRUE(fetch(secure.url("/f.bin", true), 4, error)) << error.message();
        EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
        ASSERT_TRUE(fetch(local_url(web, "/f.bin"), 4, error)) << error.message();
        EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
    }
    const auto through = proxied(proxy);
    EXPECT_GE(count_prefix(through, "CONNECT 127.0.0.1:" + std::to_string(secure.port())), 2);
    // Probe and segments are separate requests, so both methods are checked: one could take the
    // wrong route while the other is right.
    EXPECT_EQ(count_prefix(through, "GET http://localhost"), 0);
    EXPECT_EQ(count_prefix(through, "HEAD http://localhost"), 0);
    EXPECT_GE(served(web), 5) << "the direct host's requests";
    int scripts = 0;
    // Read after the private settings are gone, so the script has no say in how this log is
    // fetched.
    for (const auto& r : testing_support::parse_log(testing_support::fetch_log(script.url("")))) {
        scripts += r.path == "/proxy.pac" ? 1 : 0;
    }
    EXPECT_GE(scripts, 1) << "the script was asked";
}

// Every hop of a redirect gets the proxy of its own address: from a proxied address to a
// bypassed one the second request goes direct, and the other way round through the proxy.
TEST_F(ProxyDownloads, EachRedirectHopGetsTheProxyOfItsOwnAddress) {
    test_server proxy("proxy_server.py");
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    // One server plays both hosts under two names, so nothing but the name in the URL can decide
    // the route.
    test_server hops("fault_server.py");
    ASSERT_TRUE(hops.ok()) << hops.failure();
    hops.put("f.bin", body);
    const std::string numeric = hops.url("/f.bin");       // 127.0.0.1: proxied
    const std::string local = local_url(hops, "/f.bin");  // localhost: <local>, direct
    user_settings user({fixed_proxy, proxy_address(proxy), "<local>", ""});
    ASSERT_TRUE(user.ok());
    for (const int threads : {4, 1}) {
        std::error_code error;
        // Proxied first hop, direct target. The second fetch below swaps the two names, and each
        // order is tried with segments and with a single stream.
        ASSERT_TRUE(fetch(hops.url("/goto?url=") + local, threads, error)) << error.message();
        EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
        ASSERT_TRUE(fetch(local_url(hops, "/goto?url=") + numeric, threads, error)) << error.message();
        EXPECT_TRUE(read_all(dir.path() / "out.bin") == body);
    }
    const auto through = proxied(proxy);
    // The prefix ends before the query, so it covers the /goto request whatever its target is.
    EXPECT_GE(count_prefix(through, "HEAD " + hops.url("/goto")), 1) << "the proxied first hop";
    EXPECT_EQ(count_prefix(through, "GET " + local), 0) << "a bypassed target went direct";
    EXPECT_EQ(count_prefix(through, "HEAD " + local), 0);
    EXPECT_EQ(count_prefix(through, "GET " + local_url(hops, "/goto")), 0) << "a bypassed first hop went direct";
    EXPECT_GE(count_prefix(through, "GET " + numeric), 5) << "a proxied target went through the proxy";
}

// A script's answer is a list: a proxy that cannot be connected to gives way to the next entry,
// a proxy or a direct connection, for the probe and every worker, over HTTP and HTTPS. The dead
// entry is asked once per run, not once per request.
TEST_F(ProxyDownloads, AutoConfigFallBackListsAreTriedInOrder) {
    test_server proxy("proxy_server.py");
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    test_server script("fault_server.py");
    ASSERT_TRUE(script.ok()) << script.failure();
    // Taken once so that both scripts name the same dead entry; what differs is the entry that
    // follows it.
    const std::string dead = closed_address();
    script.put("dead_direct.pac", "function FindProxyForURL(url, host) { return \"PROXY " + dead + "; DIRECT\"; }\n");
    script.put("dead_good.pac", "function FindProxyForURL(url, host) { return \"PROXY " + dead + "; PROXY " +
                                    proxy_address(proxy) + "\"; }\n");
    int direct_before = 0;
    for (const char* name : {"/dead_direct.pac", "/dead_good.pac"}) {
        user_settings user({direct | config_script, "", "", script.url(name)});
        ASSERT_TRUE(user.ok());
        for (const bool tls : {false, true}) {
            std::error_code error;
            const std::string url = (tls ? secure : web).url("/f.bin", tls);
            ASSERT_TRUE(fetch(url, 4, error)) << name << " " << url << ": " << error.message();
            EXPECT_TRUE(read_all(dir.path() / "out.bin") == body) << name;
        }
        if (std::string(name) == "/dead_direct.pac") {
            EXPECT_GE(served(web), 5) << "direct, after the dead proxy";
            // The first script never names the working proxy, so any request in its log would mean
            // that the wrong list was used.
            EXPECT_EQ(proxied(proxy).size(), 0u);
            // The web server's log keeps growing, so its level after the first script is the base
            // for the exact sum at the end.
            direct_before = served(web);
        }
    }
    const auto through = proxied(proxy);
    EXPECT_GE(count_prefix(through, "CONNECT 127.0.0.1:" + std::to_string(secure.port())), 2)
        << "the second entry carried HTTPS";
    EXPECT_GE(count_prefix(through, "GET " + web.url("/f.bin")), 5) << "and HTTP";
    // The proxy's log was empty after the first script, so all its entries belong to the second.
    // If the first run left 6 requests at the web server and the proxy passed on 6 more, the
    // server must show exactly 12; a larger number would mean that some bypassed the proxy.
    EXPECT_EQ(served(web), direct_before + count_prefix(through, "GET " + web.url("/f.bin")) +
                               count_prefix(through, "HEAD " + web.url("/f.bin")))
        << "nothing of the second script's run went direct";
}

TEST_F(ProxyDownloads, ProxyDownFailsAsARefusedConnectionDoesAndNothingGoesDirect) {
    const std::string dead = closed_address();
    // Gives back the error so that two failures can be compared. No CA file is needed even for
    // HTTPS, because the connection fails before a certificate is seen.
    auto attempt = [this](const std::string& url, int threads) {
        util::download_options o = quick();
        o.timeout_ms = 500;
        o.thread_count = threads;
        std::error_code error;
        EXPECT_FALSE(util::download_file(url, dir.wide("out.bin"), {}, o, error)) << url;
        return error;
    };
    for (const int threads : {4, 1}) {
        for (const bool tls : {false, true}) {
            const std::string scheme = tls ? "https" : "http";
            // The yardstick is measured, not written down: the same dead address is first
            // contacted as a server, without a proxy. The inner block ends those settings before
            // the next object installs its own.
            std::error_code refused;
            {
                user_settings none({direct, "", "", ""});
                ASSERT_TRUE(none.ok());
                refused = attempt(scheme + "://" + dead + "/f.bin", threads);
            }
            user_settings user({fixed_proxy, dead, "", ""});
            ASSERT_TRUE(user.ok());
            EXPECT_EQ(attempt((tls ? secure : web).url("/f.bin", tls), threads), refused)
                << scheme << " threads " << threads << ": the retry rules of a refused connection";
        }
    }
    // Both servers were up the whole time, so a single logged request would mean that a dead fixed
    // proxy was passed over in favour of a direct connection.
    EXPECT_EQ(served(web), 0);
    EXPECT_EQ(served(secure), 0);
}

TEST_F(ProxyDownloads, ProxyAskingForCredentialsIsAClearFailureWithFewRequests) {
    test_server proxy("proxy_server.py", {"--auth", "user:secret"});
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    user_settings user({fixed_proxy, proxy_address(proxy), "", ""});
    ASSERT_TRUE(user.ok());
    for (const bool tls : {false, true}) {
        const std::string url = (tls ? secure : web).url("/f.bin", tls);
        // A bare request first, to see the answer that download_file reduces to a general failure.
        // Over HTTPS the 407 is the reply to CONNECT, since no tunnel exists yet.
        util::request_session session;
        session.set_url(url);
        session.set_ca_file(secure.file("ca").string());
        const util::http_response answer = session.get();
        EXPECT_EQ(answer.status_code, 407) << url;
        EXPECT_EQ(answer.error.code, util::request_error::proxy_authentication_required) << url;

        for (const int threads : {4, 1}) {
            // The log covers all runs, so each one is measured by what it adds. A retry, or
            // several workers asking at once, would push the difference above 1.
            const size_t before = proxied(proxy).size();
            std::error_code error;
            EXPECT_FALSE(fetch(url, threads, error)) << url;
            EXPECT_EQ(error, util::make_error(util::engine_error::failed)) << url << " threads " << threads;
            EXPECT_LE(proxied(proxy).size() - before, 1u) << url << " threads " << threads << ": asked once";
        }
    }
    EXPECT_EQ(served(web), 0);
    EXPECT_EQ(served(secure), 0);
}

TEST(ProxySettings, NothingSetMeansDirectAndEnvironmentIsIgnored) {
    test_server web("nginx_server.py");
    ASSERT_TRUE(web.ok()) << web.failure();
    web.put("f.txt", "direct");
    user_settings user({direct, "", "", ""});
    ASSERT_TRUE(user.ok());
    const util::proxy_route route = util::proxy_for_url(web.url("/f.txt"));
    // An empty proxy alone could also mean that nothing was found; decided says that direct is the
    // answer.
    EXPECT_TRUE(route.decided);
    EXPECT_EQ(route.proxy, "");
    // Points at a port that refuses connections, so the fetch below can succeed only if the
    // variable is ignored.
    SetEnvironmentVariableA("http_proxy", ("http://" + closed_address()).c_str());
    EXPECT_EQ(testing_support::fetch_text(web.url("/f.txt")), "direct");
    // A null value removes the variable again, since it would otherwise last for the rest of the
    // process.
    SetEnvironmentVariableA("http_proxy", nullptr);
}

// Wine finds no auto-detect answer here (no DHCP option, no DNS domain), as on a network
// without one; a script address where nothing answers gives none either. The fixed proxy
// named beside them applies. What was read is kept for the run.
TEST(ProxySettings, AutomaticConfigurationWithoutAnAnswerLeavesTheFixedProxyReadOnceForTheRun) {
    struct row {
        const char* url;
        const char* proxy;
    };
    // The fixed list names a proxy for http alone, so the https address goes direct, and intranet
    // has no dot and falls under <local>.
    const row rows[] = {
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:3128"},
        {"http://127.0.0.1:8080/b", "http://127.0.0.1:3128"},
        {"https://127.0.0.1:8443/a", ""},
        {"http://intranet/a", ""},
    };
    const std::string dead_script = "http://" + closed_address() + "/proxy.pac";
    for (const settings& automatic :
         {settings{auto_detect | fixed_proxy, "http=127.0.0.1:3128", "<local>", ""},
          settings{config_script | fixed_proxy, "http=127.0.0.1:3128", "<local>", dead_script}}) {
        user_settings user(automatic);
        ASSERT_TRUE(user.ok());
        for (const auto& r : rows) {
            const util::proxy_route route = util::proxy_for_url(r.url);
            EXPECT_TRUE(route.decided) << r.url << " flags " << automatic.flags;
            EXPECT_EQ(route.proxy, r.proxy) << r.url << " flags " << automatic.flags;
        }
        // Changes the registry without telling the process, as a user would in the middle of a
        // run.
        user.write({direct, "", "", ""});
        EXPECT_EQ(util::proxy_for_url("http://127.0.0.1:8080/a").proxy, "http://127.0.0.1:3128") << "answer kept";
        // /c was not asked for before, so no answer for this address can have been kept: the proxy
        // must come from the settings read earlier.
        EXPECT_EQ(util::proxy_for_url("http://127.0.0.1:8080/c").proxy, "http://127.0.0.1:3128") << "settings kept";
        // After this the registry is read afresh, and the direct settings written above finally
        // take effect.
        util::forget_proxy_settings();
        EXPECT_EQ(util::proxy_for_url("http://127.0.0.1:8080/a").proxy, "") << "read again";
    }
}

TEST(ProxyWindowsAuthentication, LibcurlIsBuiltToAnswerWithTheUsersCredentials) {
    // Asks the library that is actually linked, not the headers, so a libcurl built without these
    // features is noticed here.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_TRUE(info->features & CURL_VERSION_SSPI) << "SSPI";
    EXPECT_TRUE(info->features & CURL_VERSION_NTLM) << "NTLM";
    EXPECT_TRUE(info->features & CURL_VERSION_SPNEGO) << "Negotiate";
}

// The proxy asks for Negotiate or NTLM and never accepts: whatever the platform's security
// packages can answer, the request ends with the proxy's own error after a few requests.
TEST(ProxyWindowsAuthentication, RefusedWindowsAuthenticationEndsClearlyAfterFewRequests) {
    test_server proxy("challenge_proxy.py");
    ASSERT_TRUE(proxy.ok()) << proxy.failure();
    user_settings user({fixed_proxy, proxy_address(proxy), "", ""});
    ASSERT_TRUE(user.ok());
    // The target refuses connections, so a 407 can come from nowhere but the proxy.
    const std::string closed = closed_address();
    size_t seen = 0;
    for (const std::string scheme : {"http", "https"}) {
        util::request_session session;
        session.set_url(scheme + "://" + closed + "/f.bin");
        const util::http_response answer = session.get();
        EXPECT_EQ(answer.status_code, 407) << scheme;
        EXPECT_EQ(answer.error.code, util::request_error::proxy_authentication_required) << scheme;
        // The whole log is read again for each scheme, and seen marks how many lines belong to the
        // rounds before.
        std::istringstream lines(read_all(proxy.file("log")));
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) {
            all.push_back(line);
        }
        // Three allows for the first request without credentials and one further attempt each for
        // Negotiate and NTLM.
        EXPECT_LE(all.size() - seen, 3u) << scheme << ": asked at most once more per scheme";
        for (size_t i = seen; i < all.size(); ++i) {
            // Printed rather than asserted, because what is sent depends on the platform's
            // security packages.
            std::printf("challenge proxy saw: %s\n", all[i].c_str());
        }
        seen = all.size();
    }
}

}  // namespace
