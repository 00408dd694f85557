/*
 * Builds the signer key from the compiled-in array with an explicit length, so zero bytes stay.
 */
#include "au_keys.h"
#include "build_keys.h"

namespace config {

std::string builtin_signer_key() {
    return std::string(reinterpret_cast<const char*>(settings_keys::signer_public_blob),
                       sizeof settings_keys::signer_public_blob);
}

}  // namespace config
