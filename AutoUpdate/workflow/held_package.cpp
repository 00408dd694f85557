#include "held_package.h"

#include <vector>

#include "md5.h"

PackageDigests HashHeldPackage(void* hold) {
    PackageDigests digests;
    if (!hold) {
        return digests;
    }
    try {
        std::vector<char> piece(1 << 20);
        Md5Digest md5;
        uint64_t offset = 0;
        for (;;) {
            size_t got = 0;
            if (!ReadHeldPackage(hold, offset, piece.data(), piece.size(), got)) {
                return digests;
            }
            if (got == 0) {
                break;
            }
            md5.Update(piece.data(), got);
            offset += got;
        }
        md5.Finish();
        static const char hex[] = "0123456789abcdef";
        std::string text(32, '0');
        for (int i = 0; i < 16; ++i) {
            text[2 * i] = hex[md5.Result()[i] >> 4];
            text[2 * i + 1] = hex[md5.Result()[i] & 15];
        }
        digests.md5 = std::move(text);
    } catch (const std::bad_alloc&) {
    }
    return digests;
}
