/*
 * Returns the unwrap key compiled into the settings as a std::string.
 */
#include "build_keys.h"

#include "au_keys.h"

namespace config {

std::string builtin_unwrap_key() {
    return settings_keys::unwrap_private_blob;
}

}  // namespace config
