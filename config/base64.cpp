/*
 * Converts between bytes and Base64 text by regrouping 8-bit and 6-bit units in a 32-bit integer.
 * Encoding indexes the alphabet, and decoding uses a reverse table built from it at compile time,
 * so the two directions cannot disagree.
 */
#include "base64.h"

#include <array>
#include <cstdint>

namespace config {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_table() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) {
        // 0 is the value of 'A', so characters outside the alphabet need a negative mark.
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr auto decode_table = make_table();

}  // namespace

std::string base64_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for (const char ch : text) {
        if (ch == '=') {
            break;
        }
        const int8_t v = decode_table[static_cast<uint8_t>(ch)];
        if (v < 0) {
            continue;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        // For "TW" the values 19 and 22 make 12 bits: the upper 8 give 'M' and 4 wait for the next
        // character. Bits already written stay above them until shifted out, hence the mask.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string base64_encode(const std::string& bytes, size_t line_length) {
    std::string out;
    size_t i = 0;
    // Through uint8_t first, since a signed char of 0x80 or more would sign-extend and overwrite
    // the neighbouring bytes.
    const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        for (int s = 18; s >= 0; s -= 6) {
            out.push_back(alphabet[(v >> s) & 63]);
        }
    }
    // One or two bytes may remain: "M" alone becomes "TQ==".
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = byte(i) << 16;
        if (rest == 2) {
            v |= byte(i + 1) << 8;
        }
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    if (line_length == 0) {
        return out;
    }
    std::string lines;
    for (size_t k = 0; k < out.size(); k += line_length) {
        lines += out.substr(k, line_length);
        lines += '\n';
    }
    return lines;
}

}  // namespace config
