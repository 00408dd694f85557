// The signer key comes from the program's own resources, which only whoever builds and
// signs the program can change; never from a file next to it.
#include <windows.h>

#include "build_keys.h"

namespace config {

std::string builtin_signer_key() {
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(signer_key_resource_id), MAKEINTRESOURCEW(10));
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = ::LoadResource(nullptr, found);
    const DWORD size = ::SizeofResource(nullptr, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) {
        return {};
    }
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace config
