// WinVerifyTrust on the held handle of the package (install_workflow_win32.cpp holds it open
// for reading and refuses writers until the setup has ended), then the signer against the pin.
// wintrust.dll is delay-loaded (AU_DELAY_LOADED): not a KnownDLL, so it is loaded from System32
// at this first call.
#include <windows.h>
// after windows.h, which they need
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

#include "package_digest.h"
#include "scoped_handle.h"
#include "setup_signature.h"
#include "text_conversion.h"

namespace {

// The verification's state, closed on every path (WTD_STATEACTION_CLOSE).
class trust_call {
public:
    trust_call(HANDLE file, const std::wstring& path) {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path.c_str();
        file_.hFile = file;
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        // Revocation needs the network (CRLs, OCSP); the installer does not wait for it.
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        // The chain is built from what the machine holds: no download of missing certificates.
        data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    }
    ~trust_call() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    }
    trust_call(const trust_call&) = delete;
    trust_call& operator=(const trust_call&) = delete;

    LONG verify() {
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        return ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    }
    CRYPT_PROVIDER_DATA* provider() const { return ::WTHelperProvDataFromStateData(data_.hWVTStateData); }
    // The signer of the file, once verify() has succeeded; null when it names none.
    CRYPT_PROVIDER_SGNR* signer() const {
        CRYPT_PROVIDER_DATA* p = provider();
        CRYPT_PROVIDER_SGNR* s = p ? ::WTHelperGetProvSignerFromChain(p, 0, FALSE, 0) : nullptr;
        return s && s->csCertChain > 0 && s->pasCertChain && s->pasCertChain[0].pCert ? s : nullptr;
    }

private:
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
};

struct cert_chain_traits {
    using value_type = PCCERT_CHAIN_CONTEXT;
    static PCCERT_CHAIN_CONTEXT none() { return nullptr; }
    static bool is_valid(PCCERT_CHAIN_CONTEXT chain) { return chain != nullptr; }
    static void close(PCCERT_CHAIN_CONTEXT chain) { ::CertFreeCertificateChain(chain); }
};

// The subject's attributes in their encoded order, "O=Pelio, CN=Pelio", values unquoted:
// written here rather than by CertNameToStr, whose quoting differs between Windows and Wine
// (and Wine ignores CERT_NAME_STR_NO_QUOTING_FLAG), so that a pin reads the same everywhere.
std::string subject_of(PCCERT_CONTEXT cert) {
    static const struct {
        const char* oid;
        const char* name;
    } names[] = {{"2.5.4.3", "CN"}, {"2.5.4.10", "O"}, {"2.5.4.11", "OU"},    {"2.5.4.6", "C"},
                 {"2.5.4.7", "L"},  {"2.5.4.8", "S"},  {"2.5.4.9", "STREET"}, {"1.2.840.113549.1.9.1", "E"}};
    CERT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, cert->pCertInfo->Subject.pbData,
                               cert->pCertInfo->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
        return {};
    }
    std::string subject;
    for (DWORD r = 0; r < info->cRDN; ++r) {
        for (DWORD a = 0; a < info->rgRDN[r].cRDNAttr; ++a) {
            const CERT_RDN_ATTR& attr = info->rgRDN[r].rgRDNAttr[a];
            std::string key = attr.pszObjId;
            for (const auto& n : names) {
                key = key == n.oid ? n.name : key;
            }
            wchar_t value[512] = {};
            CERT_RDN_VALUE_BLOB blob = attr.Value;
            ::CertRDNValueToStrW(attr.dwValueType, &blob, value, 512);
            subject += (subject.empty() ? "" : ", ") + key + "=" + util::wide_to_utf8(value);
        }
    }
    ::LocalFree(info);
    return subject;
}

// The signer's chain once more, for code signing, at the time the signature is judged at (its
// time-stamp's, else now), without revocation: Wine's WinVerifyTrust accepts a chain to an
// untrusted root, a certificate without the code-signing purpose and an expired one; Windows
// refuses all three, and so does this check on both.
bool chain_trusted_for_code(const CRYPT_PROVIDER_DATA* provider, const CRYPT_PROVIDER_SGNR* signer,
                            std::string& reason) {
    char code_signing[] = szOID_PKIX_KP_CODE_SIGNING;
    LPSTR usages[] = {code_signing};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    FILETIME when = signer->sftVerifyAsOf;
    util::scoped_generic<cert_chain_traits> chain;
    if (!::CertGetCertificateChain(nullptr, signer->pasCertChain[0].pCert, &when,
                                   provider->chStores > 0 ? provider->pahStores[0] : nullptr, &para, 0, nullptr,
                                   chain.receive())) {
        reason = "the signer's certificate chain cannot be built";
        return false;
    }
    const DWORD ignored = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    const DWORD status = chain.get()->TrustStatus.dwErrorStatus & ~ignored;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    const bool policy_ok =
        ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain.get(), &policy, &verdict) &&
        verdict.dwError == 0;
    if (status != 0 || !policy_ok) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "the signer's certificate is not trusted for code signing (chain status 0x%08lx, policy 0x%08lx)",
                      static_cast<unsigned long>(status), static_cast<unsigned long>(verdict.dwError));
        reason = text;
        return false;
    }
    return true;
}

}  // namespace

bool VerifySetupSignature(const std::shared_ptr<void>& hold, const std::wstring& path, const std::string& pin,
                          std::string& reason) {
    // The hold is the package's file handle itself (held_package_win32.cpp).
    const HANDLE file = static_cast<HANDLE>(hold.get());
    if (!file) {
        reason = "the package is not held";
        return false;
    }
    trust_call call(file, path);
    const LONG status = call.verify();
    if (status != ERROR_SUCCESS) {
        char text[96];
        std::snprintf(text, sizeof text, "WinVerifyTrust refused the signature (0x%08lx)",
                      static_cast<unsigned long>(status));
        reason = text;
        return false;
    }
    const CRYPT_PROVIDER_SGNR* signer_data = call.signer();
    if (!signer_data) {
        reason = "the signature names no signer";
        return false;
    }
    if (!chain_trusted_for_code(call.provider(), signer_data, reason)) {
        return false;
    }
    const PCCERT_CONTEXT cert = signer_data->pasCertChain[0].pCert;
    SetupSigner signer;
    signer.subject = subject_of(cert);
    signer.certificateSha256 = CertificateSha256(cert->pbCertEncoded, cert->cbCertEncoded);
    if (!SignerMatchesPin(pin, signer)) {
        reason = "signed by \"" + signer.subject + "\" (certificate SHA-256 " + signer.certificateSha256 +
                 "), not by the pinned publisher \"" + pin + "\"";
        return false;
    }
    return true;
}
