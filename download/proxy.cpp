#include "proxy.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <vector>

namespace util {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Windows separates list entries with ';', and accepts ',' and blanks as well.
std::vector<std::string> list_entries(const std::string& list) {
    std::vector<std::string> out;
    std::string entry;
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
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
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
        address.erase(0, sep + 3);
    }
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    if (address.empty()) {
        return {};
    }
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
    return sep == std::string::npos ? std::string() : lower(url.substr(0, sep));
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
        return lower(authority.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    return lower(authority.substr(0, authority.find(':')));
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
        const std::string key = lower(entry.substr(0, eq));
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
    std::string entry;
    // Entries are separated by ';'; within one, the kind and the address by blanks.
    for (const char c : answer + ";") {
        if (c != ';') {
            entry += c;
            continue;
        }
        std::vector<std::string> words;
        std::string word;
        for (const char d : entry + " ") {
            if (std::isspace(static_cast<unsigned char>(d))) {
                if (!word.empty()) {
                    words.push_back(word);
                    word.clear();
                }
            } else {
                word += d;
            }
        }
        entry.clear();
        if (words.empty()) {
            continue;
        }
        const std::string kind = lower(words[0]);
        std::string url;
        if (kind == "direct") {
            url.clear();
        } else if (words.size() >= 2 && kind == "proxy") {
            url = proxy_url(words[1], "http");
        } else if (words.size() >= 2 && (kind == "socks" || kind == "socks4")) {
            url = proxy_url(words[1], "socks4");
        } else if (words.size() >= 2 && kind == "socks5") {
            url = proxy_url(words[1], "socks5");
        } else {
            continue;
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
        const std::string url = lower(entry) == "direct" ? std::string() : proxy_url(entry, "http");
        if (entry.find('=') == std::string::npos && std::find(out.begin(), out.end(), url) == out.end()) {
            out.push_back(url);
        }
    }
    return out;
}

namespace {

// The entries found dead in this run, by their URL ("" never: a direct connection that fails
// is the server's failure, not a proxy's).
struct dead_proxies {
    std::mutex mutex;
    std::set<std::string> entries;
};

dead_proxies& dead() {
    static dead_proxies instance;
    return instance;
}

std::vector<std::string> entries_of(const proxy_route& route) {
    std::vector<std::string> all{route.proxy};
    all.insert(all.end(), route.fallbacks.begin(), route.fallbacks.end());
    return all;
}

}  // namespace

std::string current_proxy(const proxy_route& route) {
    if (route.fallbacks.empty()) {
        return route.proxy;
    }
    std::lock_guard<std::mutex> lock(dead().mutex);
    for (const auto& entry : entries_of(route)) {
        if (entry.empty() || dead().entries.count(entry) == 0) {
            return entry;
        }
    }
    return route.proxy;
}

bool proxy_unreachable(const proxy_route& route, const std::string& proxy) {
    if (route.fallbacks.empty() || proxy.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(dead().mutex);
    dead().entries.insert(proxy);
    for (const auto& entry : entries_of(route)) {
        if (entry.empty() || dead().entries.count(entry) == 0) {
            return true;
        }
    }
    // Every entry is dead: start again from the first on the next request, which meets the
    // usual retry rules.
    for (const auto& entry : entries_of(route)) {
        dead().entries.erase(entry);
    }
    return false;
}

void forget_dead_proxies() {
    std::lock_guard<std::mutex> lock(dead().mutex);
    dead().entries.clear();
}

bool proxy_bypassed(const std::string& bypass, const std::string& host) {
    const std::string name = lower(host);
    for (const auto& raw : list_entries(bypass)) {
        const std::string entry = lower(raw);
        if (entry == "<local>") {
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
        std::string entry = lower(raw);
        if (entry.rfind("*.", 0) == 0) {
            entry.erase(0, 1);
        }
        if (entry == "<local>" || entry.find('*') != std::string::npos || entry.empty()) {
            continue;
        }
        out += (out.empty() ? "" : ",") + entry;
    }
    return out;
}

proxy_route fixed_proxy_route(const proxy_settings& settings, const std::string& url) {
    proxy_route route;
    route.decided = true;
    const std::string proxy = proxy_from_list(settings.proxy, url_scheme(url));
    if (proxy.empty() || proxy_bypassed(settings.bypass, url_host(url))) {
        return route;
    }
    route.proxy = proxy;
    route.no_proxy = curl_no_proxy(settings.bypass);
    return route;
}

}  // namespace util
