// Authenticode of the downloaded setup before it runs: its signature must verify up to a root
// the machine trusts and its signer must match the build's pin, the expected publisher
// subject or the SHA-256 of the signing certificate. An empty pin checks nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What the signature says about its signer.
struct SetupSigner {
    std::string subject;            // the certificate's subject as Windows writes it: "O=Pelio, CN=..."
    std::string certificateSha256;  // SHA-256 of the certificate (DER), lower-case hex
};

// A pin of 64 hexadecimal digits names the certificate's SHA-256 (either case); any other
// text is the subject, compared exactly.
bool SignerMatchesPin(const std::string& pin, const SetupSigner& signer);

// SHA-256 of a certificate's DER bytes, lower-case hex.
std::string CertificateSha256(const uint8_t* der, size_t size);

// Verifies the file held by the workflow's package hold (path names the same file, for the
// system's choice of signature format). False, with one line of why in reason, when the
// signature is missing, broken, not trusted or of another signer. Platforms without
// Authenticode refuse every pin.
bool VerifySetupSignature(const std::shared_ptr<void>& hold, const std::wstring& path, const std::string& pin,
                          std::string& reason);
