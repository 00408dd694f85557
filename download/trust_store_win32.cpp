// The system's root certificates, read from the certificate stores with CryptoAPI.
#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <set>

#include "trust_store.h"

namespace util {

namespace {

// Every certificate of one system store, as DER; nothing when the store cannot be opened.
template <typename Each>
void for_each_certificate(DWORD location, const wchar_t* name, Each&& each) {
    // Read-only and existing-only: the call changes nothing in the system and fails for a store
    // that is not there instead of creating it. The null handle then counts as an empty store.
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                       location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, name);
    if (!store) {
        return;
    }
    PCCERT_CONTEXT cert = nullptr;
    // Each call frees the context passed in as the previous one, so a loop that runs to its end
    // leaves none to free; leaving it early would leak cert. The callback gets its own copy of the
    // bytes, which outlives the context.
    while ((cert = ::CertEnumCertificatesInStore(store, cert)) != nullptr) {
        if (cert->dwCertEncodingType & X509_ASN_ENCODING) {
            each(std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded));
        }
    }
    ::CertCloseStore(store, 0);
}

constexpr DWORD locations[] = {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE};

}  // namespace

std::vector<std::string> system_distrusted_certificates() {
    std::set<std::string> disallowed;
    for (const DWORD location : locations) {
        for_each_certificate(location, L"Disallowed", [&](std::string der) { disallowed.insert(std::move(der)); });
    }
    return std::vector<std::string>(disallowed.begin(), disallowed.end());
}

system_trust read_system_trust() {
    system_trust trust;
    // Read before the roots, so that each root can be checked as it is enumerated.
    trust.distrusted = system_distrusted_certificates();
    const std::set<std::string> disallowed(trust.distrusted.begin(), trust.distrusted.end());
    std::set<std::string> seen;
    for (const DWORD location : locations) {
        for_each_certificate(location, L"ROOT", [&](std::string der) {
            // A root found under both locations is inserted into seen the first time and skipped
            // the second, so roots keeps the order of first sighting.
            if (disallowed.count(der) == 0 && seen.insert(der).second) {
                trust.roots.push_back(std::move(der));
            }
        });
    }
    return trust;
}

std::vector<std::string> system_root_certificates() {
    return read_system_trust().roots;
}

}  // namespace util
