// The pin on the setup's signer: a subject compared exactly, or a certificate SHA-256 in
// either case; an empty pin or an unknown certificate digest never matches.
#include "setup_signature.h"

#include <gtest/gtest.h>

namespace {

TEST(SetupSignerPin, SubjectOrCertificateDigest) {
    const SetupSigner pelio{"O=Pelio, CN=Pelio", std::string(63, 'a') + "b"};
    const struct {
        std::string pin;
        SetupSigner signer;
        bool matches;
    } cases[] = {
        {"O=Pelio, CN=Pelio", pelio, true},
        {"O=Pelio, CN=pelio", pelio, false},
        {"CN=Pelio", pelio, false},
        {"O=Pelio, CN=Pelio ", pelio, false},
        {std::string(63, 'a') + "b", pelio, true},
        {std::string(63, 'A') + "B", pelio, true},
        {std::string(64, 'a'), pelio, false},
        {std::string(64, 'a'), SetupSigner{std::string(64, 'a'), ""}, false},  // a subject that looks like a digest
        {"", pelio, false},
        {"", SetupSigner{"", ""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignerMatchesPin(c.pin, c.signer), c.matches) << "pin \"" << c.pin << "\"";
    }
}

TEST(SetupSignerPin, CertificateDigestIsSha256OfTheBytes) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CertificateSha256(abc, 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
