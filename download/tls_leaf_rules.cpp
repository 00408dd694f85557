/*
 * Decides whether a server certificate, given as DER bytes, may stand for a host. leaf_refusal
 * parses it with wolfCrypt, refuses it on a parse error or a weak signature, then walks the
 * alternative names until one fits. parse_ip_address settles the host's form once: an address is
 * compared as raw bytes with IP entries, anything else goes through dns_name_matches with DNS
 * entries. No state is kept between calls.
 */
#include "tls_leaf_rules.h"

// wolfCrypt's certificate parser, configured as the library was built
#include <wolfssl/options.h>
// after options.h
#include <wolfssl/wolfcrypt/asn.h>
#include <wolfssl/wolfcrypt/asn_public.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "text_conversion.h"

namespace util {

namespace {

std::string without_final_dot(std::string name) {
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return name;
}

// Takes exactly four parts of at most 255. bytes is assigned only at the end, so a failed parse
// leaves the caller's string alone.
bool parse_ipv4(const std::string& text, std::string& bytes) {
    std::string out;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
        const size_t begin = i;
        unsigned value = 0;
        // Stops after three digits; in 1234 the fourth is left over and fails the next dot or end
        // check.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - begin < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        // A leading zero is refused, since some parsers read 010 as octal 8; a single 0 passes.
        if (i == begin || value > 255 || (i - begin > 1 && text[begin] == '0')) {
            return false;
        }
        out.push_back(static_cast<char>(value));
    }
    if (i != text.size()) {
        return false;
    }
    bytes = out;
    return true;
}

// The caller must have checked c with isxdigit; 'f' gives 'f' - 'a' + 10 = 15.
unsigned hex_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? static_cast<unsigned>(c - '0')
                                                       : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
}

// Groups of up to four hex digits separated by ':', at most one "::" for a run of zero groups,
// optionally ending in a dotted IPv4 address.
bool parse_ipv6(const std::string& text, std::string& bytes) {
    // Groups before the double colon go to head, those after it to tail, so the zero run can be
    // put between them once the total is known.
    std::vector<unsigned> head;
    std::vector<unsigned> tail;
    std::vector<unsigned>* groups = &head;
    bool compressed = false;
    size_t i = 0;
    if (text.compare(0, 2, "::") == 0) {
        compressed = true;
        groups = &tail;
        i = 2;
    }
    std::string v4;
    while (i < text.size()) {
        const size_t begin = i;
        unsigned value = 0;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) && i - begin < 4) {
            value = value * 16 + hex_digit(text[i]);
            ++i;
        }
        // The digits just read start a dotted address, so it is parsed again from begin and must
        // use up the remaining text.
        if (i < text.size() && text[i] == '.') {
            if (!parse_ipv4(text.substr(begin), v4)) {
                return false;
            }
            i = text.size();
            break;
        }
        if (i == begin) {
            return false;
        }
        groups->push_back(value);
        if (i == text.size()) {
            break;
        }
        if (text[i] != ':') {
            return false;
        }
        ++i;
        // A second colon opens the zero run, which may also end the text (1::); a single colon at
        // the end is refused.
        if (i < text.size() && text[i] == ':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            groups = &tail;
            ++i;
        } else if (i == text.size()) {
            return false;
        }
    }
    // An IPv4 ending fills two of the eight groups. A double colon must stand for at least one
    // group, hence at most 7 others: ::1 has one and gets 7 zero groups.
    const size_t count = head.size() + tail.size() + (v4.empty() ? 0 : 2);
    if ((compressed && count > 7) || (!compressed && count != 8)) {
        return false;
    }
    std::string out;
    auto put = [&out](unsigned g) {
        out.push_back(static_cast<char>(g >> 8));
        out.push_back(static_cast<char>(g & 0xff));
    };
    std::for_each(head.begin(), head.end(), put);
    for (size_t z = count; z < 8; ++z) {
        put(0);
    }
    std::for_each(tail.begin(), tail.end(), put);
    out += v4;
    bytes = out;
    return true;
}

bool weak_signature(word32 signature_oid) {
    switch (signature_oid) {
    case CTC_SHAwRSA:
    case CTC_SHAwECDSA:
    case CTC_SHAwDSA:
    case CTC_MD5wRSA:
    case CTC_MD2wRSA:
        return true;
    default:
        return false;
    }
}

// Frees the parser's allocations on every return path. The parser keeps a pointer to der, so that
// buffer must outlive this object; a copy would free the same allocations twice.
struct decoded_certificate {
    DecodedCert cert;
    explicit decoded_certificate(const unsigned char* der, size_t size) {
        wc_InitDecodedCert(&cert, der, static_cast<word32>(size), nullptr);
    }
    ~decoded_certificate() { wc_FreeDecodedCert(&cert); }
    decoded_certificate(const decoded_certificate&) = delete;
    decoded_certificate& operator=(const decoded_certificate&) = delete;
};

}  // namespace

bool parse_ip_address(const std::string& host, std::string& bytes) {
    return host.find(':') == std::string::npos ? parse_ipv4(host, bytes) : parse_ipv6(host, bytes);
}

bool dns_name_matches(const std::string& pattern_text, const std::string& host_text) {
    const std::string pattern = ascii_lowercase(without_final_dot(pattern_text));
    const std::string host = ascii_lowercase(without_final_dot(host_text));
    if (pattern.empty() || host.empty()) {
        return false;
    }
    if (pattern.find('*') == std::string::npos) {
        return pattern == host;
    }
    // "*." and then at least two labels, without another wildcard.
    if (pattern.compare(0, 2, "*.") != 0 || pattern.find('*', 1) != std::string::npos) {
        return false;
    }
    // For *.example.com rest is example.com; *.com leaves no dot in rest and is refused, as are
    // empty labels.
    const std::string rest = pattern.substr(2);
    const size_t rest_dot = rest.find('.');
    if (rest_dot == std::string::npos || rest_dot == 0 || rest.back() == '.' || rest.find("..") != std::string::npos) {
        return false;
    }
    // What follows the host's first dot must equal rest: a.example.com fits, while a.b.example.com
    // leaves b.example.com and fails.
    const size_t host_dot = host.find('.');
    return host_dot != std::string::npos && host_dot > 0 && host.compare(host_dot + 1, std::string::npos, rest) == 0;
}

tls_refusal leaf_refusal(const unsigned char* der, size_t size, const std::string& host) {
    auto decoded = std::make_unique<decoded_certificate>(der, size);
    DecodedCert& cert = decoded->cert;
    // NO_VERIFY decodes the certificate without checking the issuer's signature.
    if (wc_ParseCert(&cert, CERT_TYPE, NO_VERIFY, nullptr) != 0) {
        return tls_refusal::certificate_refused;
    }
    if (weak_signature(cert.signatureOID)) {
        return tls_refusal::weak_signature;
    }
    std::string address;
    const bool is_ip = parse_ip_address(host, address);
    for (const DNS_entry* entry = cert.altNames; entry; entry = entry->next) {
        if (!entry->name || entry->len <= 0) {
            continue;
        }
        // Built from the length because an IP entry holds raw bytes that may be zero, and a zero
        // byte inside a DNS name must not cut it short.
        const std::string value(entry->name, static_cast<size_t>(entry->len));
        if (is_ip ? (entry->type == ASN_IP_TYPE && value == address)
                  : (entry->type == ASN_DNS_TYPE && dns_name_matches(value, host))) {
            return tls_refusal::none;
        }
    }
    return tls_refusal::host_mismatch;
}

}  // namespace util
