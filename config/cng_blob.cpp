/*
 * Converts RSA keys between CNG blobs, rsa_key_parts and PKCS#1 DER. The parsers check the
 * announced lengths against the real size before cutting out the parts, and the builders work the
 * other way from the same struct, so a blob becomes DER by parsing it and passing the parts on.
 * Leading zeros carry no meaning in the struct: blobs pad the numbers to fixed widths again, while
 * DER wants the shortest unsigned form.
 */
#include "cng_blob.h"

#include "base64.h"
#include "little_endian.h"

namespace config {

namespace {

constexpr size_t header_size = 24;

// A value of nothing but zero bytes becomes empty, which the callers here treat as the number
// zero.
std::string strip_zeros(const std::string& v) {
    size_t i = 0;
    while (i < v.size() && v[i] == '\0') {
        ++i;
    }
    return v.substr(i);
}

// Counts 8 bits for each byte below the top one, then the bits of the top byte: 01 00 01 gives 2 *
// 8 + 1 = 17.
uint32_t bit_length(const std::string& v) {
    const std::string s = strip_zeros(v);
    if (s.empty()) {
        return 0;
    }
    uint32_t bits = static_cast<uint32_t>(s.size() - 1) * 8;
    for (auto top = static_cast<uint8_t>(s[0]); top != 0; top >>= 1) {
        ++bits;
    }
    return bits;
}

// Left-pads to width; false when the value does not fit.
bool append_padded(std::string& out, const std::string& value, size_t width) {
    const std::string s = strip_zeros(value);
    // Checked before the padding, because width - s.size() is unsigned and would wrap for a longer
    // value.
    if (s.size() > width) {
        return false;
    }
    out.append(width - s.size(), '\0');
    out += s;
    return true;
}

struct blob_header {
    uint32_t magic, bits, exp_len, mod_len, p1_len, p2_len;
};

// Fills h before judging it and leaves the magic to the caller. The prime lengths are not judged
// here either, since a public blob has no use for them.
bool read_header(const std::string& blob, blob_header& h) {
    if (blob.size() < header_size) {
        return false;
    }
    h = {util::load_le32(blob.data()),      util::load_le32(blob.data() + 4),  util::load_le32(blob.data() + 8),
         util::load_le32(blob.data() + 12), util::load_le32(blob.data() + 16), util::load_le32(blob.data() + 20)};
    // A modulus of its own announced bit length; CNG refuses anything else.
    return h.exp_len > 0 && h.exp_len <= 8 && h.mod_len > 0 && h.mod_len <= 2048 && (h.bits + 7) / 8 == h.mod_len;
}

// DER: definite lengths, unsigned INTEGERs.
void der_length(std::string& out, size_t len) {
    // Lengths below 128 take one byte. Longer ones take a count byte with the top bit set, then
    // the length in big-endian order: 270 becomes 82 01 0E.
    if (len < 0x80) {
        out.push_back(static_cast<char>(len));
        return;
    }
    std::string bytes;
    for (; len > 0; len >>= 8) {
        bytes.insert(bytes.begin(), static_cast<char>(len & 0xFF));
    }
    out.push_back(static_cast<char>(0x80 | bytes.size()));
    out += bytes;
}

void der_integer(std::string& out, const std::string& value) {
    std::string v = strip_zeros(value);
    // DER integers are signed, so a set top bit would read as negative; a zero byte in front
    // prevents that, and 80 becomes 02 02 00 80. Zero itself still needs one content byte and
    // becomes 02 01 00.
    if (v.empty() || (static_cast<uint8_t>(v[0]) & 0x80) != 0) {
        v.insert(v.begin(), '\0');
    }
    out.push_back(0x02);
    der_length(out, v.size());
    out += v;
}

std::string der_sequence(const std::string& body) {
    std::string out(1, '\x30');
    der_length(out, body.size());
    return out + body;
}

// Reads one element at position at and moves at behind it, so repeated calls walk through a
// sequence. After a failure at may already stand inside the element, and content is unchanged.
bool der_read(const std::string& der, size_t& at, uint8_t tag, std::string& content) {
    if (at + 2 > der.size() || static_cast<uint8_t>(der[at]) != tag) {
        return false;
    }
    ++at;
    size_t len = static_cast<uint8_t>(der[at++]);
    if (len & 0x80) {
        const size_t count = len & 0x7F;
        // A count of 0 would mean an indefinite length, which DER forbids; up to 4 length bytes
        // fit a 32-bit size_t.
        if (count == 0 || count > 4 || at + count > der.size()) {
            return false;
        }
        len = 0;
        for (size_t i = 0; i < count; ++i) {
            len = (len << 8) | static_cast<uint8_t>(der[at++]);
        }
    }
    // Compared with what is left rather than as at + len, which could overflow on a 32-bit build.
    if (len > der.size() - at) {
        return false;
    }
    content = der.substr(at, len);
    at += len;
    return true;
}

}  // namespace

bool parse_public_blob(const std::string& blob, rsa_key_parts& key) {
    blob_header h{};
    if (!read_header(blob, h) || h.magic != rsa_public_magic) {
        return false;
    }
    // The size must match exactly, so trailing bytes are refused as well as missing ones. For
    // RSA-2048 with a 3-byte exponent it is 24 + 3 + 256 = 283.
    if (blob.size() != header_size + h.exp_len + h.mod_len) {
        return false;
    }
    key = {};
    key.e = blob.substr(header_size, h.exp_len);
    key.n = blob.substr(header_size + h.exp_len, h.mod_len);
    return true;
}

bool parse_full_private_blob(const std::string& blob, rsa_key_parts& key) {
    blob_header h{};
    if (!read_header(blob, h) || h.magic != rsa_full_private_magic) {
        return false;
    }
    if (h.p1_len == 0 || h.p2_len == 0 || h.p1_len > h.mod_len || h.p2_len > h.mod_len) {
        return false;
    }
    // n and d have the width of the modulus, p, dp and qinv that of the first prime, q and dq that
    // of the second. RSA-2048 gives 24 + 3 + 512 + 384 + 256 = 1179.
    const size_t expected =
        header_size + h.exp_len + 2 * size_t{h.mod_len} + 3 * size_t{h.p1_len} + 2 * size_t{h.p2_len};
    if (blob.size() != expected) {
        return false;
    }
    size_t at = header_size;
    // Cuts the next field and advances, so the calls below must stay in the order of the blob.
    const auto take = [&](size_t len) {
        std::string v = blob.substr(at, len);
        at += len;
        return v;
    };
    key = {};
    key.e = take(h.exp_len);
    key.n = take(h.mod_len);
    key.p = take(h.p1_len);
    key.q = take(h.p2_len);
    key.dp = take(h.p1_len);
    key.dq = take(h.p2_len);
    key.qinv = take(h.p1_len);
    key.d = take(h.mod_len);
    return true;
}

std::string make_public_blob(const rsa_key_parts& key) {
    const uint32_t bits = bit_length(key.n);
    // Rounds up to whole bytes, the relation that read_header demands between bits and modulus
    // length.
    const uint32_t mod_len = (bits + 7) / 8;
    const std::string e = strip_zeros(key.e);
    if (bits == 0 || e.empty()) {
        return {};
    }
    std::string out;
    for (const uint32_t v : {rsa_public_magic, bits, static_cast<uint32_t>(e.size()), mod_len, 0u, 0u}) {
        util::append_le32(out, v);
    }
    out += e;
    // The result needs no check: mod_len was derived from this same modulus, so it fits.
    append_padded(out, key.n, mod_len);
    return out;
}

std::string make_full_private_blob(const rsa_key_parts& key) {
    const uint32_t bits = bit_length(key.n);
    const uint32_t mod_len = (bits + 7) / 8;
    // Both primes get the same width, rounded up for an odd modulus length: 256 gives 128, 255
    // gives 128 too.
    const uint32_t half = (mod_len + 1) / 2;
    const std::string e = strip_zeros(key.e);
    if (bits == 0 || e.empty() || !key.has_private()) {
        return {};
    }
    std::string out;
    for (const uint32_t v : {rsa_full_private_magic, bits, static_cast<uint32_t>(e.size()), mod_len, half, half}) {
        util::append_le32(out, v);
    }
    out += e;
    // Fields are appended in the order parse_full_private_blob takes them. The first one too wide
    // ends the chain, and the unfinished blob is dropped for an empty string.
    const bool fits = append_padded(out, key.n, mod_len) && append_padded(out, key.p, half) &&
                      append_padded(out, key.q, half) && append_padded(out, key.dp, half) &&
                      append_padded(out, key.dq, half) && append_padded(out, key.qinv, half) &&
                      append_padded(out, key.d, mod_len);
    return fits ? out : std::string();
}

std::string pkcs1_public_der(const rsa_key_parts& key) {
    std::string body;
    der_integer(body, key.n);
    der_integer(body, key.e);
    return der_sequence(body);
}

std::string pkcs1_private_der(const rsa_key_parts& key) {
    std::string body;
    der_integer(body, std::string());  // version 0: two primes
    // PKCS#1 puts n before e and d before the primes, unlike the blob, which starts with e and
    // ends with d.
    for (const std::string* v : {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dp, &key.dq, &key.qinv}) {
        der_integer(body, *v);
    }
    return der_sequence(body);
}

bool parse_pkcs1_private_der(const std::string& der, rsa_key_parts& key) {
    size_t at = 0;
    std::string body;
    if (!der_read(der, at, 0x30, body)) {
        return false;
    }
    size_t pos = 0;
    std::string version;
    // Version 0 is stripped to an empty string, so another version, such as 1 for more than two
    // primes, is refused.
    if (!der_read(body, pos, 0x02, version) || strip_zeros(version) != std::string()) {
        return false;
    }
    // From here key is overwritten, so a failure further on leaves it partly filled.
    key = {};
    for (std::string* v : {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dp, &key.dq, &key.qinv}) {
        if (!der_read(body, pos, 0x02, *v)) {
            return false;
        }
        *v = strip_zeros(*v);
    }
    return true;
}

// The label goes into both marker lines, which must agree. The END marker follows the encoded text
// directly, so that text has to bring its own final line break.
std::string pem(const std::string& der, const char* label) {
    const std::string l = label;
    return "-----BEGIN " + l + "-----\n" + base64_encode(der, 64) + "-----END " + l + "-----\n";
}

}  // namespace config
