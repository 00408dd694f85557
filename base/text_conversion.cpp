// UTF-8 <-> wide text and ASCII case, the same on every platform.
#include "text_conversion.h"

#include <cstdint>

namespace util {

// Does not fail on bad input: a lone surrogate or a value above 0x10FFFF becomes U+FFFD.
std::string wide_to_utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    auto put = [&out](uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            cp &= 0xFFFF;
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600. The low half is then skipped.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        put(cp);
    }
    return out;
}

std::wstring utf8_to_wide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // Stands unless a valid sequence is found; a stray continuation byte or an impossible lead
        // byte uses up one byte.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xF4) {
            len = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
            // Keeps the lead byte's payload: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
            uint32_t value = b0 & (0x3F >> (len - 1));
            size_t k = 1;
            for (; k < len && i + k < text.size(); ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                if ((b & 0xC0) != 0x80) {
                    break;
                }
                value = (value << 6) | (b & 0x3F);
            }
            // The smallest value that needs each length, so overlong forms are refused: E0 80 80
            // decodes to 0, below 0x800.
            static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (k == len && value >= minimum[len] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                cp = value;
            } else {
                // In E2 82 41 the third byte breaks the sequence, so k is 2: one U+FFFD is written
                // and 41 is read next as "A".
                len = k;  // resynchronise on the byte that broke the sequence
            }
        }
        i += len;
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0x10000) {
                // 0x1F600 leaves 0xF600, which splits into D83D and DE00; the continue skips the
                // single-unit append below.
                cp -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (cp >> 10));
                out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
                continue;
            }
        }
        out += static_cast<wchar_t>(cp);
    }
    return out;
}

std::string ascii_lowercase(std::string text) {
    for (char& c : text) {
        // Only A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters
        // stay intact.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace util
