/*
 * Works out which proxy a URL goes through, as strings in the form libcurl takes, where an empty
 * string means a direct connection. Fixed settings pass through fixed_proxy_route, which picks the
 * entry for the URL's scheme and then applies the bypass list; script answers and WinHTTP lists
 * become ordered candidates instead. For a route with fallbacks, current_proxy names the entry to
 * use and proxy_unreachable reports one that failed, so that the next current_proxy call moves on.
 * The failed entries are shared by all routes of the process, under one mutex.
 */
#include "proxy.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "text_conversion.h"

namespace util {

namespace {

// Windows separates list entries with ';', and accepts ',' and blanks as well.
std::vector<std::string> list_entries(const std::string& list) {
    std::vector<std::string> out;
    std::string entry;
    // The added ';' closes the last entry, so no extra step is needed after the loop. Runs of
    // separators yield no empty entries: "a; b" gives "a" and "b".
    for (const char c : list + ";") {
        if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!entry.empty()) {
                out.push_back(entry);
                entry.clear();
            }
        } else {
            entry += c;
        }
    }
    return out;
}

// '*' stands for any run of characters; both sides already in lower case.
bool wildcard_match(const std::string& pattern, const std::string& text) {
    size_t p = 0;
    size_t t = 0;
    size_t star = std::string::npos;
    size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Mismatch after a '*': let that star swallow one more character and try again. "*ab"
            // on "aab" first matches 'a', fails on the second 'a', restarts at index 1 and
            // succeeds. Going back to the latest star is enough, as an earlier one could gain
            // nothing by taking more.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern must be stars, which can match nothing:
    // "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// "host", "host:port" or "scheme://host:port/" -> "kind://host:port"; a proxy named without a
// port is on port 80, as Windows takes it (libcurl's own default would be 1080).
std::string proxy_url(std::string address, const std::string& kind) {
    const auto sep = address.find("://");
    if (sep != std::string::npos) {
        // The given scheme is dropped because the caller's kind decides the protocol.
        address.erase(0, sep + 3);
    }
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    if (address.empty()) {
        return {};
    }
    // A colon inside brackets belongs to an IPv6 address and not to a port: "[::1]" becomes
    // "[::1]:80", while "[::1]:3128" stays as it is.
    const auto bracket = address.rfind(']');
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
        address += ":80";
    }
    return kind + "://" + address;
}

}  // namespace

std::string url_scheme(const std::string& url) {
    const auto sep = url.find("://");
    return sep == std::string::npos ? std::string() : ascii_lowercase(url.substr(0, sep));
}

std::string url_host(const std::string& url) {
    const auto sep = url.find("://");
    size_t start = sep == std::string::npos ? 0 : sep + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) {
        end = url.size();
    }
    const auto at = url.rfind('@', end);
    if (at != std::string::npos && at >= start) {
        start = at + 1;
    }
    std::string authority = url.substr(start, end - start);
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        // An IPv6 literal is returned without its brackets, so its colons are not mistaken for a
        // port separator: "[::1]:443" gives "::1".
        return ascii_lowercase(authority.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    return ascii_lowercase(authority.substr(0, authority.find(':')));
}

std::string proxy_from_list(const std::string& list, const std::string& scheme) {
    std::string for_scheme;
    std::string socks;
    std::string for_all;
    for (const auto& entry : list_entries(list)) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos) {
            if (for_all.empty()) {
                for_all = entry;
            }
            continue;
        }
        const std::string key = ascii_lowercase(entry.substr(0, eq));
        const std::string value = entry.substr(eq + 1);
        if (key == scheme && for_scheme.empty()) {
            for_scheme = value;
        } else if (key == "socks" && socks.empty()) {
            socks = value;
        }
    }
    if (!for_scheme.empty()) {
        return proxy_url(for_scheme, "http");
    }
    if (!socks.empty()) {
        return proxy_url(socks, "socks4");
    }
    return for_all.empty() ? std::string() : proxy_url(for_all, "http");
}

std::vector<std::string> proxies_from_script_answer(const std::string& answer) {
    std::vector<std::string> out;
    size_t begin = 0;
    // Entries are separated by ';'; within one, the kind and the address by blanks.
    while (begin <= answer.size()) {
        size_t end = answer.find(';', begin);
        if (end == std::string::npos) {
            end = answer.size();
        }
        // "KIND ADDRESS": the first two words of the entry.
        const std::string entry = answer.substr(begin, end - begin);
        // Advanced before any continue below, or a skipped entry would be read for ever. After the
        // last entry it is size + 1, which ends the loop.
        begin = end + 1;
        const char* blanks = " \t\r\n";
        const size_t kind_at = entry.find_first_not_of(blanks);
        if (kind_at == std::string::npos) {
            continue;
        }
        // std::min turns npos into the entry's length, so an entry of one word, such as "DIRECT",
        // gets an empty address and no out-of-range substr.
        const size_t kind_end = std::min(entry.find_first_of(blanks, kind_at), entry.size());
        const size_t address_at = std::min(entry.find_first_not_of(blanks, kind_end), entry.size());
        const std::string kind = ascii_lowercase(entry.substr(kind_at, kind_end - kind_at));
        const std::string address = entry.substr(address_at, entry.find_first_of(blanks, address_at) - address_at);
        std::string url;
        if (kind == "proxy" && !address.empty()) {
            url = proxy_url(address, "http");
        } else if ((kind == "socks" || kind == "socks4" || kind == "socks5") && !address.empty()) {
            url = proxy_url(address, kind == "socks" ? "socks4" : kind);
        } else if (kind != "direct") {
            continue;  // a kind libcurl is not given
        }
        if (std::find(out.begin(), out.end(), url) == out.end()) {
            out.push_back(url);
        }
    }
    return out;
}

std::vector<std::string> proxies_from_winhttp_list(const std::string& list) {
    std::vector<std::string> out;
    for (const auto& entry : list_entries(list)) {
        const std::string url = ascii_lowercase(entry) == "direct" ? std::string() : proxy_url(entry, "http");
        // Entries of the "scheme=address" form are left out, and a repeated address keeps its
        // first position.
        if (entry.find('=') == std::string::npos && std::find(out.begin(), out.end(), url) == out.end()) {
            out.push_back(url);
        }
    }
    return out;
}

namespace {

// The entries found dead in this run, by their URL ("" never: a direct connection that fails
// is the server's failure, not a proxy's). A handful at most.
std::mutex dead_mutex;
// Guarded by dead_mutex. is_dead and first_alive do not lock, so their callers must already hold
// it.
std::vector<std::string> dead_entries;

bool is_dead(const std::string& entry) {
    return !entry.empty() && std::find(dead_entries.begin(), dead_entries.end(), entry) != dead_entries.end();
}

// The first entry of route not dead, or null.
const std::string* first_alive(const proxy_route& route) {
    if (!is_dead(route.proxy)) {
        return &route.proxy;
    }
    for (const auto& entry : route.fallbacks) {
        if (!is_dead(entry)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::string current_proxy(const proxy_route& route) {
    if (route.fallbacks.empty()) {
        // With no alternative the dead list has no say, and the lock is not taken.
        return route.proxy;
    }
    std::lock_guard<std::mutex> lock(dead_mutex);
    const std::string* entry = first_alive(route);
    // Reports made for other routes can leave every entry of this one dead; the first is then used
    // regardless.
    return entry ? *entry : route.proxy;
}

// True means that current_proxy now has another entry to offer for this route; false means that
// switching does not help and the failure counts as an ordinary one.
bool proxy_unreachable(const proxy_route& route, const std::string& proxy) {
    if (route.fallbacks.empty() || proxy.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(dead_mutex);
    // Several threads may report the same proxy; it is stored once.
    if (!is_dead(proxy)) {
        dead_entries.push_back(proxy);
    }
    if (first_alive(route)) {
        return true;
    }
    // Every entry is dead: start again from the first on the next request, which meets the
    // usual retry rules.
    dead_entries.erase(std::remove_if(dead_entries.begin(), dead_entries.end(),
                                      [&route](const std::string& e) {
                                          // Only this route's entries are revived. One that
                                          // another route also lists becomes usable there too,
                                          // since the list is shared.
                                          return e == route.proxy ||
                                                 std::find(route.fallbacks.begin(), route.fallbacks.end(), e) !=
                                                     route.fallbacks.end();
                                      }),
                       dead_entries.end());
    return false;
}

// Afterwards each route starts from its first entry again.
void forget_dead_proxies() {
    std::lock_guard<std::mutex> lock(dead_mutex);
    dead_entries.clear();
}

bool proxy_bypassed(const std::string& bypass, const std::string& host) {
    const std::string name = ascii_lowercase(host);
    for (const auto& raw : list_entries(bypass)) {
        const std::string entry = ascii_lowercase(raw);
        if (entry == "<local>") {
            // A name without a dot counts as local. The colon test keeps out IPv6 addresses, which
            // url_host returns without brackets and which may hold no dot.
            if (name.find_first_of(".:") == std::string::npos) {
                return true;
            }
        } else if (wildcard_match(entry, name)) {
            return true;
        }
    }
    return false;
}

std::string curl_no_proxy(const std::string& bypass) {
    std::string out;
    for (const auto& raw : list_entries(bypass)) {
        std::string entry = ascii_lowercase(raw);
        // A leading "*." is reduced to the dot, as libcurl matches domain suffixes and not
        // patterns: "*.example.com" becomes ".example.com".
        if (entry.rfind("*.", 0) == 0) {
            entry.erase(0, 1);
        }
        // Entries still holding a '*', such as "10.*", and "<local>" cannot be expressed in
        // libcurl's list and are left out; proxy_bypassed does honour them.
        if (entry == "<local>" || entry.find('*') != std::string::npos || entry.empty()) {
            continue;
        }
        out += (out.empty() ? "" : ",") + entry;
    }
    return out;
}

proxy_route fixed_proxy_route(const proxy_settings& settings, const std::string& url) {
    proxy_route route;
    // Set before the early return, so that a direct connection also counts as a decision.
    route.decided = true;
    const std::string proxy = proxy_from_list(settings.proxy, url_scheme(url));
    if (proxy.empty() || proxy_bypassed(settings.bypass, url_host(url))) {
        return route;
    }
    route.proxy = proxy;
    // Filled only when a proxy is used; a direct route leaves it untouched.
    route.no_proxy = curl_no_proxy(settings.bypass);
    return route;
}

}  // namespace util
