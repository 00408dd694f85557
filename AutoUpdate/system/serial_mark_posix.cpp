// The native build has no administrator-only store: no mark is kept, and every serial is at
// least the (absent) mark. Tests give the workflow a store of their own.
#include "serial_mark.h"

std::optional<uint64_t> ReadSerialMark() {
    return 0;
}

bool RaiseSerialMark(uint64_t) {
    return false;
}
