// The optional signed keys the packer writes into section "config" before it signs: the
// package's md5, sha256 and size read from the package file itself, the configuration's
// serial and its expiry. The installer honours each when present (configuration_terms.h).
#pragma once

#include <optional>
#include <string>

namespace cnfpack {

struct package_keys {
    std::string package;                 // path of the setup package; empty: none
    std::optional<std::string> serial;   // decimal
    std::optional<std::string> expires;  // YYYY-MM-DDTHH:MM:SSZ
    bool any() const { return !package.empty() || serial || expires; }
};

// The INI text with the keys set in section "config" (the text is written anew from its
// parsed content). Fails with a one-line reason: a key value the installer would refuse, a
// package that cannot be read, an INI whose md5 is not the package's.
bool add_package_keys(const std::string& ini, const package_keys& keys, std::string& out, std::string& error);

}  // namespace cnfpack
