// trust_ca add|remove CA.der: adds the certificate to, or removes it from, the ROOT store of
// the current user (read by the download engine's TLS layer) and of the local machine (read
// by WinInet, which the analytics requests use). Meant for the demo's own Wine prefix only.
// Exit status 0 when every store was changed, 1 otherwise, 2 for a bad command line.
#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool read_file(const wchar_t* path, std::vector<BYTE>& out) {
    const HANDLE h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD size = ::GetFileSize(h, nullptr);
    out.resize(size);
    DWORD got = 0;
    const bool ok =
        size != INVALID_FILE_SIZE && size > 0 && ::ReadFile(h, out.data(), size, &got, nullptr) && got == size;
    ::CloseHandle(h);
    return ok;
}

// Adding goes through the certificate API; a certificate already there counts as added.
bool add_to_store(DWORD location, PCCERT_CONTEXT cert) {
    const HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"ROOT");
    if (store == nullptr) {
        return false;
    }
    const bool ok = ::CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    ::CertCloseStore(store, 0);
    return ok;
}

// Removing deletes the certificate's key of the registry store, named by its SHA-1 thumbprint:
// Wine reports success for CertDeleteCertificateFromStore on a system store but keeps the
// certificate. A certificate already gone counts as removed.
bool remove_from_store(HKEY hive, PCCERT_CONTEXT cert) {
    BYTE hash[20] = {};
    DWORD size = sizeof hash;
    if (!::CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size) || size != sizeof hash) {
        return false;
    }
    std::wstring key = L"Software\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\";
    static const wchar_t digits[] = L"0123456789ABCDEF";
    for (const BYTE b : hash) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    const LONG result = ::RegDeleteKeyW(hive, key.c_str());
    ::SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring verb = argc == 3 ? argv[1] : L"";
    if (verb != L"add" && verb != L"remove") {
        std::fputs("usage: trust_ca add|remove CA.der\n", stderr);
        return 2;
    }
    std::vector<BYTE> der;
    if (!read_file(argv[2], der)) {
        std::fputs("trust_ca: cannot read the certificate file\n", stderr);
        return 1;
    }
    const PCCERT_CONTEXT cert =
        ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (cert == nullptr) {
        std::fputs("trust_ca: the file is not a DER certificate\n", stderr);
        return 1;
    }
    const bool add = verb == L"add";
    int failures = 0;
    const struct {
        DWORD location;
        HKEY hive;
        const char* name;
    } stores[] = {{CERT_SYSTEM_STORE_CURRENT_USER, HKEY_CURRENT_USER, "user"},
                  {CERT_SYSTEM_STORE_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, "machine"}};
    for (const auto& store : stores) {
        if (!(add ? add_to_store(store.location, cert) : remove_from_store(store.hive, cert))) {
            std::fprintf(stderr, "trust_ca: the %s ROOT store could not be changed (%lu)\n", store.name,
                         ::GetLastError());
            ++failures;
        }
    }
    ::CertFreeCertificateContext(cert);
    return failures == 0 ? 0 : 1;
}
