// Splitting a service address into what a WinInet connection takes: host, port, object path
// and whether the scheme is HTTPS.
#pragma once

#include <cstdint>
#include <string>

struct ServiceUrl {
    std::string host;
    uint16_t port = 0;  // 0: the scheme's own (443 or 80)
    std::string path;
    bool secure = false;
};

// Applies the split of url to target. secure is cleared first; host, port and path change
// only when the url holds "https://" or "http://" followed by a host and a "/". A port
// written after the host ("host:8080") is taken out of the host, so that a service on any
// port can be reached.
void SplitServiceUrl(const std::string& url, ServiceUrl& target);

// The port the connection uses: the explicit one, else 443 or 80 by scheme.
uint16_t EffectivePort(const ServiceUrl& url);

// True when address is one the analytics agent may send records to: the scheme of base
// ("https://" in every shipped build), then exactly base's host, with or without a port, then
// a path. Anything else (another host, plain HTTP, a user name before the host) is refused.
bool IsAcceptedServiceAddress(const std::string& address, const std::string& base);
