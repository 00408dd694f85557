/*
 * Closes kernel handles for scoped_generic, keeping windows.h out of the header.
 */
#include <windows.h>

#include "scoped_handle.h"

namespace util {

void win32_handle_traits::close(void* handle) {
    ::CloseHandle(handle);
}

}  // namespace util
