// The two keys the installer is built with (the settings profile chooses them).
#pragma once

#include <string>

namespace config {

// The maker's signer public key as an RSAPUBLICBLOB: on Windows the raw-data resource 301 of
// the running program, natively the same bytes compiled in. Empty when the program carries none.
std::string builtin_signer_key();

// The installer's unwrap private key, the Base64 RSAFULLPRIVATEBLOB of the build.
std::string builtin_unwrap_key();

// Resource id of the signer key in the program file.
constexpr int signer_key_resource_id = 301;

}  // namespace config
