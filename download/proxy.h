// Which proxy serves a URL. On Windows the answer follows the current user's Internet settings,
// as WinInet and WinHTTP programs do: a fixed proxy (one for all schemes or one per scheme)
// with its bypass list, or automatic configuration (a script address, or auto-detect)
// evaluated by WinHTTP; direct when nothing is set. Natively nothing is decided here and
// libcurl keeps its own environment-variable behaviour (http_proxy, https_proxy, no_proxy).
#pragma once

#include <string>
#include <vector>

namespace util {

struct proxy_route {
    // False: leave libcurl's proxy options alone (native builds).
    bool decided = false;
    // "http://host:port" or "socks4://host:port"; empty: connect directly.
    std::string proxy;
    // The bypass entries libcurl can apply itself to a redirect's new host.
    std::string no_proxy;
    // What an automatic configuration named after proxy, in its order, as libcurl proxy URLs;
    // "" is a direct connection. Tried one after another when a proxy cannot be connected to.
    std::vector<std::string> fallbacks;
};

// The platform's answer for url. Settings and automatic-configuration answers are read once
// and kept for the run.
proxy_route proxy_for_url(const std::string& url);

// Drops what proxy_for_url keeps, so that the next call reads the settings again.
void forget_proxy_settings();

// --- the platform-neutral rules, for the Windows resolver and for tests ---

// The user's settings as Windows hands them out.
struct proxy_settings {
    bool auto_detect = false;
    std::string auto_config_url;  // address of a proxy auto-config script
    std::string proxy;            // "host:port" or "http=host:port;https=host:port;socks=host:port"
    std::string bypass;           // "<local>;*.example.com;10.*", separated by ';', ',' or blanks
};

// "https://Host:8443/x" -> scheme "https", host "host" (lower case, without brackets or port).
std::string url_scheme(const std::string& url);
std::string url_host(const std::string& url);

// The proxy of a proxy list for a scheme, as a libcurl proxy URL: a "scheme=" entry for it,
// else a "socks=" entry, else the entry without a scheme; empty when the list has none for it.
// Lists of automatic configuration ("a:1;b:2", first one wins) take the same path.
std::string proxy_from_list(const std::string& list, const std::string& scheme);

// Every proxy of an automatic configuration's list in its order, as libcurl proxy URLs. Two
// forms: a script's own answer ("PROXY a:1; SOCKS b:2; DIRECT", "" standing for DIRECT) and
// WinHTTP's ("a:1;b:2", which ends where the script said DIRECT). Entries of a kind libcurl
// cannot use are left out.
std::vector<std::string> proxies_from_script_answer(const std::string& answer);
std::vector<std::string> proxies_from_winhttp_list(const std::string& list);

// The entry of route to use now: the first one not yet found dead in this run (the run
// remembers the one that works); when all are, the first again, so that the usual retry rules
// of a refused connection apply.
std::string current_proxy(const proxy_route& route);
// A connection to proxy (an entry of route) failed: remembered for the run. True when route has
// another entry to try at once.
bool proxy_unreachable(const proxy_route& route, const std::string& proxy);
// Forgets the dead entries (with forget_proxy_settings).
void forget_dead_proxies();

// True when a bypass list sends host direct: "<local>" for names without a dot, entries with
// '*' wildcards, compared without case.
bool proxy_bypassed(const std::string& bypass, const std::string& host);

// The entries of a bypass list libcurl's no-proxy list can express ("*.a.com" -> ".a.com",
// plain names and addresses kept), joined with ','.
std::string curl_no_proxy(const std::string& bypass);

// The route a fixed proxy setting gives url.
proxy_route fixed_proxy_route(const proxy_settings& settings, const std::string& url);

}  // namespace util
