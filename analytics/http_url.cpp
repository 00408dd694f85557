/*
 * Splits service URLs into scheme flag, host, port and path, and decides whether an address may be
 * used in place of a base address. SplitServiceUrl picks the scheme, SplitAfter cuts at the first
 * slash, and SplitPort then takes the port off the host. Port 0 means that none was split off, and
 * EffectivePort turns it into the scheme's default. IsAcceptedServiceAddress does its own split
 * and compares scheme and host.
 */
#include "http_url.h"

namespace {

// "host:port" -> host and port; anything that is not a plain port number in range stays in
// the host text.
void SplitPort(std::string& host, uint16_t& port) {
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    // Colons inside a bracketed IPv6 host are not port separators: "[::1]" has no port, while
    // "[::1]:8080" gives 8080.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
        port = 0;
        return;
    }
    const std::string digits = host.substr(colon + 1);
    // The limit of five digits also keeps std::stoul from overflowing and throwing; 99999 still
    // reaches the range test below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        port = 0;
        return;
    }
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535) {
        port = 0;
        return;
    }
    port = static_cast<uint16_t>(value);
    host.erase(colon);
}

enum class Split { no_scheme, no_path, done };

Split SplitAfter(const std::string& url, const char* scheme, ServiceUrl& target) {
    const size_t at = url.find(scheme);
    if (at == std::string::npos) {
        return Split::no_scheme;
    }
    // Text before the scheme is dropped.
    const std::string rest = url.substr(at + std::char_traits<char>::length(scheme));
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return Split::no_path;  // the target keeps its previous values
    }
    target.host = rest.substr(0, slash);
    target.path = rest.substr(slash);
    SplitPort(target.host, target.port);
    return Split::done;
}

}  // namespace

void SplitServiceUrl(const std::string& url, ServiceUrl& target) {
    // Reset before the split, so a URL that cannot be split leaves host, port and path unchanged
    // but secure false.
    target.secure = false;
    if (url.find("https://") != std::string::npos) {
        target.secure = SplitAfter(url, "https://", target) == Split::done;
        return;
    }
    SplitAfter(url, "http://", target);
}

uint16_t EffectivePort(const ServiceUrl& url) {
    if (url.port != 0) {
        return url.port;
    }
    return url.secure ? 443 : 80;
}

namespace {

// Changes ASCII letters only, independent of the locale.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// "scheme://" and the authority of a URL, lower-cased; false without a scheme.
bool SchemeAndAuthority(const std::string& url, std::string& scheme, std::string& authority, std::string& rest) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos) {
        return false;
    }
    // The three separator characters stay in the scheme text. The remainder from the slash on
    // keeps its case, since paths may be case-sensitive.
    scheme = Lower(url.substr(0, sep + 3));
    const size_t slash = url.find('/', sep + 3);
    authority = Lower(url.substr(sep + 3, slash == std::string::npos ? std::string::npos : slash - sep - 3));
    rest = slash == std::string::npos ? std::string() : url.substr(slash);
    return true;
}

}  // namespace

bool IsAcceptedServiceAddress(const std::string& address, const std::string& base) {
    std::string scheme, authority, rest;
    std::string baseScheme, baseAuthority, baseRest;
    if (!SchemeAndAuthority(address, scheme, authority, rest) ||
        !SchemeAndAuthority(base, baseScheme, baseAuthority, baseRest)) {
        return false;
    }
    // An empty remainder means no slash after the authority, a form that SplitServiceUrl could not
    // split either.
    if (scheme != baseScheme || (scheme != "https://" && scheme != "http://") || rest.empty()) {
        return false;
    }
    for (char c : address) {
        // Applies to the whole address, path and query included. The cast keeps bytes above 127
        // from comparing as negative and being refused.
        if (static_cast<unsigned char>(c) <= ' ' || c == '\\') {
            return false;
        }
    }
    std::string host = authority;
    const size_t colon = host.rfind(':');
    // A closing bracket after the colon shows that the colon belongs to an IPv6 host.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        const std::string port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        host.erase(colon);
    }
    std::string baseHost = baseAuthority;
    const size_t baseColon = baseHost.rfind(':');
    if (baseColon != std::string::npos && baseHost.find(']', baseColon) == std::string::npos) {
        baseHost.erase(baseColon);
    }
    // Ports are left out of the comparison, so another port on the base host is accepted. The host
    // must match in full: a subdomain is refused, and so is a user name before the host that the
    // base lacks.
    return !host.empty() && host == baseHost;
}
