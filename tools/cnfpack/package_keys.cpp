/*
 * Adds facts about a setup package and the configuration to an INI text. add_package_keys parses
 * the text, checks the serial and expiry before it reads the possibly large package, then sets the
 * keys and writes the text out again. digest_file supplies both hashes and the size from a single
 * pass over the package. The output is assigned only when everything has succeeded.
 */
#include "package_keys.h"

#include <cstdio>
#include <vector>

#include "configuration_terms.h"
#include "file_io.h"
#include "ini_parser.h"
#include "scoped_file.h"
#include "text_conversion.h"
#include "wolf.h"

// wolf.h brings wolfSSL's options; MD5 is beside SHA-256 in wolfCrypt.
#include <wolfssl/wolfcrypt/md5.h>

namespace cnfpack {

namespace {

std::string hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Digests are lower-case hex. size starts at 0 and digest_file adds to it, so each file needs a
// fresh object.
struct file_digests {
    std::string md5, sha256;
    uint64_t size = 0;
};

bool digest_file(const std::string& path, file_digests& d, std::string& error) {
    util::scoped_file f(util::file_fopen(util::utf8_to_wide(path), "rb"));
    if (!f) {
        error = "cannot open the package " + path;
        return false;
    }
    wc_Md5 md5;
    wc_Sha256 sha;
    if (wc_InitMd5(&md5) != 0 || wc_InitSha256(&sha) != 0) {
        error = "cannot set up wolfCrypt";
        return false;
    }
    // Pieces of 1 MiB keep memory use fixed whatever the package size. A package of 2.5 MiB is
    // read as 1048576, 1048576 and 524288 bytes, and the following read of 0 ends the loop.
    std::vector<unsigned char> piece(1 << 20);
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(piece.data(), 1, piece.size(), f.get())) > 0) {
        ok = wc_Md5Update(&md5, piece.data(), static_cast<word32>(got)) == 0 &&
             wc_Sha256Update(&sha, piece.data(), static_cast<word32>(got)) == 0;
        d.size += got;
    }
    unsigned char md5_out[WC_MD5_DIGEST_SIZE], sha_out[WC_SHA256_DIGEST_SIZE];
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partly read
    // file never yields digests.
    ok = ok && !std::ferror(f.get()) && wc_Md5Final(&md5, md5_out) == 0 && wc_Sha256Final(&sha, sha_out) == 0;
    wc_Md5Free(&md5);
    wc_Sha256Free(&sha);
    if (!ok) {
        error = "cannot read the package " + path;
        return false;
    }
    d.md5 = hex(md5_out, sizeof md5_out);
    d.sha256 = hex(sha_out, sizeof sha_out);
    return true;
}

// Changes ASCII letters only, independent of the locale, which is all that hex digits need.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

}  // namespace

bool add_package_keys(const std::string& ini, const package_keys& keys, std::string& out, std::string& error) {
    CIniParser parser("", "");
    if (!parser.ParseText(ini)) {
        error = "the INI does not parse: " + parser.GetErrorText();
        return false;
    }
    // A key that was not given is skipped here and below, leaving any value already in the INI as
    // it is.
    if (keys.serial && !configuration_terms::ParseCount(*keys.serial)) {
        error = "--serial " + *keys.serial + " is not a decimal number";
        return false;
    }
    if (keys.expires && !configuration_terms::ParseUtcTime(*keys.expires)) {
        error = "--expires " + *keys.expires + " is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ";
        return false;
    }
    if (!keys.package.empty()) {
        file_digests d;
        if (!digest_file(keys.package, d, error)) {
            return false;
        }
        std::string named;
        // An md5 already in the INI must agree with the package, whatever its letter case: "AB12"
        // matches "ab12". A mismatch suggests the wrong package or an outdated INI, so it is an
        // error and is not overwritten.
        if (parser.GetValue("config", "md5", named) && lower(named) != d.md5) {
            error = "the INI's md5 " + named + " is not the package's " + d.md5;
            return false;
        }
        // The three values come from the same read of the file, so they describe the same bytes.
        // The md5 is stored in lower case even if the INI had it in capitals.
        parser.SetValue("config", "md5", d.md5);
        parser.SetValue("config", "sha256", d.sha256);
        parser.SetValue("config", "size", std::to_string(d.size));
    }
    if (keys.serial) {
        parser.SetValue("config", "serial", *keys.serial);
    }
    if (keys.expires) {
        parser.SetValue("config", "expires", *keys.expires);
    }
    out = parser.ToText();
    return true;
}

}  // namespace cnfpack
