// Result codes of the container check, each provoked by a real container that is wrong in one
// named place. Every case runs both through the file reader and the in-memory reader.
#include "unwrap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config_fixtures.h"
#include "file_io.h"
#include "ini_parser.h"
#include "temp_dir.h"

namespace {

using fixtures::build;
using fixtures::flipped;
using fixtures::KeySet;
using fixtures::Recipe;
namespace fmt = config::container;

// Made once, on first use, and shared. RSA key generation is slow, and a container opens only with
// the same key set that built it.
const KeySet& keys() {
    static const KeySet k = fixtures::make_keys();
    return k;
}

// A second complete key set. Its keys are sound, so a container made with one of them fails for
// belonging to someone else and not for being malformed.
const KeySet& other_keys() {
    static const KeySet k = fixtures::make_keys();
    return k;
}

// The container is a function so that it is built only when its case runs, after the case's name
// has been put in the trace.
struct Case {
    const char* name;
    std::function<std::string()> container;
    uint32_t expected;
};

std::string valid() {
    return build(keys(), Recipe{});
}

std::string with_payload(const std::string& payload) {
    Recipe r;
    r.payload = payload;
    return build(keys(), r);
}

// Overwrites one 32-bit header field and leaves the length and all other bytes alone. Offset 4 is
// the version, 8 the wrapped key length K, 12 the nonce length and 16 the tag length. The
// ciphertext length C is a 64-bit field at 20 and needs put_le64.
std::string header_with(size_t at, uint32_t value) {
    std::string c = valid();
    fixtures::put_le32(c, at, value);
    return c;
}

// Offsets inside a container whose wrapped key is 256 bytes.
constexpr size_t wrapped_at = fmt::header_size;
constexpr size_t nonce_at = wrapped_at + 256;
constexpr size_t tag_at = nonce_at + fmt::nonce_size;
// The fixed parts take 56 bytes, so with K = 256 the ciphertext starts at 56 + 256 = 312.
constexpr size_t cipher_at = tag_at + fmt::tag_size;

// Content that decrypts and authenticates but breaks the layout inside.
std::string content_of(const std::string& content) {
    // Replaces the plaintext before encryption, so the wrapped key and the GCM tag still fit and
    // the checks on the inner layout are reached.
    Recipe r;
    r.content_override = content;
    return build(keys(), r);
}

// The inner layout is a 32-byte digest, a 4-byte little-endian signature length at offset 32, the
// signature, then the payload. With a 256-byte signature and no payload that makes 32 + 4 + 256 =
// 292 bytes, and the length field can be set to disagree with it.
std::string signature_length_field(uint32_t length) {
    std::string content = fixtures::sha256("") + std::string(4, '\0') + std::string(256, 's');
    fixtures::put_le32(content, 32, length);
    return content;
}

// The rows follow the order of the checks: size and magic, header ranges, total length, key
// unwrapping, decryption, inner layout, digest, signature. A container has to pass every earlier
// check to give a later code, so each row breaks one thing and keeps the rest valid.
std::vector<Case> cases() {
    return {
        {"valid container", valid, 0},
        {"empty file", [] { return std::string(); }, 15},
        {"27 bytes", [] { return valid().substr(0, 27); }, 15},
        {"magic SFC0", [] { return flipped(valid(), 3); }, 15},
        {"version 2", [] { return header_with(4, 2); }, 17},
        {"28 bytes with K = 127",
         [] {
             // The bare header is long enough to pass the first check. Its length does not match
             // its fields either, yet the result is 17, which shows that ranges are checked before
             // the total length.
             std::string c = valid().substr(0, 28);
             fixtures::put_le32(c, 8, 127);
             return c;
         },
         17},
        {"K = 1025", [] { return header_with(8, 1025); }, 17},
        {"nonce length 11", [] { return header_with(12, 11); }, 17},
        {"tag length 15", [] { return header_with(16, 15); }, 17},
        {"C above 2 GiB",
         [] {
             // The file is far shorter than this C announces, but the range check comes first, so
             // the result is 17 and not 18.
             std::string c = valid();
             fixtures::put_le64(c, 20, fmt::max_ciphertext + 1);
             return c;
         },
         17},
        {"one byte longer than 56 + K + C", [] { return valid() + "x"; }, 18},
        {"one byte shorter than 56 + K + C",
         [] {
             std::string c = valid();
             c.pop_back();
             return c;
         },
         18},
        {"K = 128 < key size (C adjusted)",
         [] {
             // K = 128 is the smallest length the header check lets through, as 127 gives 17. The
             // 256-byte RSA key then cannot decrypt so short a block.
             Recipe r;
             r.wrapped_override = std::string(128, 'w');
             return build(keys(), r);
         },
         9},
        {"wrapped key byte flipped", [] { return flipped(valid(), wrapped_at + 100); }, 9},
        {"wrapped for another installer",
         [] {
             // The content key is the right one and only its wrapping is foreign, so the failure
             // comes from RSA and decryption of the content is not reached.
             Recipe r;
             std::string wrapped;
             cnfpack::wrap_content_key(r.content_key, other_keys().unwrap, wrapped);
             r.wrapped_override = wrapped;
             return build(keys(), r);
         },
         9},
        {"content key of 16 bytes",
         [] {
             // RSA decryption succeeds here. It is the length of the unwrapped key, 16 instead of
             // 32, that is refused.
             Recipe r;
             std::string wrapped;
             cnfpack::wrap_content_key(std::string(16, 'k'), keys().unwrap, wrapped);
             r.wrapped_override = wrapped;
             return build(keys(), r);
         },
         19},
        {"nonce byte flipped", [] { return flipped(valid(), nonce_at + 5); }, 13},
        {"tag byte flipped", [] { return flipped(valid(), tag_at + 15); }, 13},
        {"first ciphertext byte flipped", [] { return flipped(valid(), cipher_at); }, 13},
        {"last ciphertext byte flipped",
         [] {
             std::string c = valid();
             return flipped(c, c.size() - 1);
         },
         13},
        {"content of 35 bytes", [] { return content_of(std::string(35, 'c')); }, 17},
        {"signature length 255", [] { return content_of(signature_length_field(255)); }, 17},
        {"content of 291 bytes", [] { return content_of(signature_length_field(256).substr(0, 291)); }, 17},
        {"stored digest of another payload, validly signed",
         [] {
             // The signature fits the stored digest, so the signature check alone would pass. Only
             // comparing the digest with the payload finds the mismatch.
             Recipe r;
             r.digest_of_other_payload = true;
             return build(keys(), r);
         },
         21},
        {"signed by another signer",
         [] {
             // The container is encrypted for the right installer and its digest fits the payload,
             // which leaves the signature as the only thing wrong.
             Recipe r;
             r.signer = &other_keys().signer;
             return build(keys(), r);
         },
         27},
        {"signature byte flipped",
         [] {
             // The signature is damaged before encryption. Flipping a byte in the finished
             // container would break the GCM tag and give 13 before the signature was looked at.
             Recipe r;
             const std::string digest = fixtures::sha256(r.payload);
             std::string sig;
             cnfpack::sign_digest(digest, keys().signer, sig);
             r.content_override = cnfpack::content_bytes(digest, flipped(sig, 77), r.payload);
             return build(keys(), r);
         },
         27},
    };
}

TEST(UnwrapResultCodes, EachFixtureGivesItsCode) {
    testing_support::TempDir dir;
    const auto key_file = dir.write("signer_public.blob", keys().signer_blob);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string container = c.container();
        const auto path = dir.write("c.cnf", container);
        // Starts non-empty to show that a failure clears the output. The success row also relies
        // on the default payload not being empty.
        std::string out = "stale";
        EXPECT_EQ(config::unwrap_config(path.wstring(), key_file.wstring(), keys().unwrap_b64, out), c.expected);
        EXPECT_EQ(out.empty(), c.expected != 0);
        out = "stale";
        // The in-memory reader takes the signer key's bytes, where the file reader above takes the
        // path of a file holding them.
        EXPECT_EQ(
            config::unwrap_container(container.data(), container.size(), keys().signer_blob, keys().unwrap_b64, out),
            c.expected);
        EXPECT_EQ(out.empty(), c.expected != 0);
    }
}

TEST(UnwrapResultCodes, ValidContainerYieldsItsPayloadExactly) {
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The 22 bytes are 3 for the mark, 8 for the header, 2 for the line end, 8 for the key line
    // and the zero byte itself. Unwrapping must not touch any of them, since the mark and line
    // ends are the parser's business.
    const std::string payload = std::string("\xEF\xBB\xBF[config]\r\nurl1 = x\0y\n", 22) + std::string(5000, 'z');
    const std::string c = with_payload(payload);
    std::string out;
    ASSERT_EQ(config::unwrap_container(c.data(), c.size(), keys().signer_blob, keys().unwrap_b64, out), 0u);
    EXPECT_EQ(out, payload);
}

// Code 0 with empty output is a success of the container check, so an empty output alone does not
// mean failure. LoadFileW treats it as nothing to load and keeps the earlier content.
TEST(UnwrapResultCodes, EmptyPayloadSucceedsWithEmptyOutputButLoadFileFails) {
    testing_support::TempDir dir;
    const auto path = dir.write("empty.cnf", with_payload(""));
    std::string out = "stale";
    EXPECT_EQ(config::unwrap_config_trusted(path.wstring(), keys().signer_blob, keys().unwrap_b64, out), 0u);
    EXPECT_TRUE(out.empty());

    IniParserPtr parser(CreateIniParser(keys().signer_blob, keys().unwrap_b64));
    ASSERT_TRUE(parser->ParseText("[keep]\na = 1\n"));
    EXPECT_FALSE(parser->LoadFileW(path.wstring()));
    EXPECT_EQ(parser->GetString("keep", "a", ""), "1");
}

TEST(UnwrapResultCodes, SignerKeyFileIsCheckedBeforeTheContainer) {
    testing_support::TempDir dir;
    const auto container = dir.write("c.cnf", valid());
    const std::wstring missing_container = dir.wide("missing.cnf");
    struct KeyCase {
        const char* name;
        const char* file;  // nullptr: no key file
        std::string bytes;
        // Each key is tried with a good container and with a missing one. The same code in both
        // columns means the key was refused before the container was opened.
        uint32_t with_container, without_container;
    };
    config::rsa_key_parts unused;
    // Size is checked first: empty or above 1024 bytes gives 26 even without a container. The
    // private blob falls under this too, at 1179 bytes. Garbage of exactly 1024 bytes passes the
    // size check, so a missing container is reported as 1, and the key is found unusable only once
    // there is a container to check. A sound public key of the wrong pair gets as far as the
    // signature and gives 27.
    const KeyCase key_cases[] = {
        {"missing key file", nullptr, "", 1, 1},
        {"empty key file", "empty.blob", "", 26, 26},
        {"1025-byte key file", "big.blob", std::string(1025, 'k'), 26, 26},
        {"1024 bytes of garbage", "garbage.blob", std::string(1024, 'g'), 26, 1},
        {"private blob as signer key", "priv.blob", config::make_full_private_blob(keys().signer), 26, 26},
        {"public blob of the unwrap key", "unwrap.blob", config::make_public_blob(keys().unwrap), 27, 1},
        {"the signer's key", "good.blob", keys().signer_blob, 0, 1},
    };
    for (const KeyCase& k : key_cases) {
        SCOPED_TRACE(k.name);
        const std::wstring key_path = k.file ? dir.write(k.file, k.bytes).wstring() : dir.wide("none.blob");
        std::string out;
        EXPECT_EQ(config::unwrap_config(container.wstring(), key_path, keys().unwrap_b64, out), k.with_container);
        EXPECT_EQ(config::unwrap_config(missing_container, key_path, keys().unwrap_b64, out), k.without_container);
    }
}

TEST(UnwrapResultCodes, UnusableUnwrapKeySettingGives7) {
    const std::string c = valid();
    // Nothing at all, text that decodes to no key, the public half only, and a private blob one
    // byte short of its 1179.
    const std::string bad_keys[] = {
        "",
        "not base64 at all!",
        config::base64_encode(config::make_public_blob(keys().unwrap)),
        config::base64_encode(config::make_full_private_blob(keys().unwrap).substr(0, 1178)),
    };
    for (const auto& bad : bad_keys) {
        SCOPED_TRACE(bad.substr(0, 20));
        std::string out;
        EXPECT_EQ(config::unwrap_container(c.data(), c.size(), keys().signer_blob, bad, out), 7u);
    }
}

TEST(UnwrapResultCodes, UnwrapKeyBase64SkipsForeignCharactersAndStopsAtPadding) {
    const std::string c = valid();
    std::string spaced;
    // Breaks the key into lines of 64 characters: i % 64 is 63 after the 64th, the 128th and so
    // on.
    for (size_t i = 0; i < keys().unwrap_b64.size(); ++i) {
        spaced += keys().unwrap_b64[i];
        if (i % 64 == 63) {
            spaced += "\r\n";
        }
    }
    std::string out;
    // The letters of "garbage" are themselves base64 characters, so they would spoil the key if
    // decoding went on past the '='.
    EXPECT_EQ(config::unwrap_container(c.data(), c.size(), keys().signer_blob, spaced + "==garbage", out), 0u);
    // 1572 characters are exactly 1179 bytes with no padding, so the '=' signs above come only
    // from the test.
    EXPECT_EQ(keys().unwrap_b64.size(), 1572u);
}

TEST(UnwrapResultCodes, ContainerAbove2GiBGives2WithoutBeingRead) {
    testing_support::TempDir dir;
    const auto path = dir.path() / "huge.cnf";
    std::ofstream(path, std::ios::binary) << valid().substr(0, 28);
    // Extends the file to one byte over the limit without writing the data. The header in front is
    // a good one, so nothing but the size can be the reason for the refusal.
    std::filesystem::resize_file(path, fmt::max_file_size + 1);
    std::string out;
    EXPECT_EQ(config::unwrap_config_trusted(path.wstring(), keys().signer_blob, keys().unwrap_b64, out), 2u);
}

TEST(UnwrapResultCodes, HeaderAnnouncingMoreThanTheFileGives18BeforeAllocating) {
    testing_support::TempDir dir;
    std::string c = valid();
    // The largest C that passes the range check, one less than the table's case for 17, so the
    // length comparison is what has to stop it.
    fixtures::put_le64(c, 20, fmt::max_ciphertext);  // 2 GiB announced, a few hundred bytes present
    const auto path = dir.write("c.cnf", c);
    std::string out;
    EXPECT_EQ(config::unwrap_config_trusted(path.wstring(), keys().signer_blob, keys().unwrap_b64, out), 18u);
}

TEST(UnwrapResultCodes, TwoGiBContainerThatDoesNotFitIn32BitMemoryGives3) {
    if (sizeof(void*) != 4) {
        GTEST_SKIP() << "a 64-bit process can hold 2 GiB; the limit is a 32-bit one";
    }
    testing_support::TempDir dir;
    const auto path = dir.path() / "2gib.cnf";
    std::string head = valid().substr(0, 28);
    // Makes the header agree with the file: 56 + 256 + C is exactly the maximum file size. Range
    // and length checks pass, and holding the container in memory is what fails.
    fixtures::put_le64(head, 20, fmt::max_file_size - fmt::fixed_size - 256);
    std::ofstream(path, std::ios::binary) << head;
    std::filesystem::resize_file(path, fmt::max_file_size);
    std::string out;
    EXPECT_EQ(config::unwrap_config_trusted(path.wstring(), keys().signer_blob, keys().unwrap_b64, out), 3u);
}

#ifndef _WIN32
TEST(UnwrapResultCodes, ContainerThatCannotBeReadGives3) {
    testing_support::TempDir dir;  // a folder opens for reading on POSIX, but does not read
    std::string out;
    // Opening has to succeed for this code, as a file that cannot be opened gives 1.
    EXPECT_EQ(config::unwrap_config_trusted(dir.wide(), keys().signer_blob, keys().unwrap_b64, out), 3u);
}
#endif

// The codes have gaps. A number inside a gap, such as 4, gets the same text as one beyond the end.
TEST(UnwrapResultCodes, EveryCodeHasItsOwnText) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "success"},
        {1, "a file (signer key or container) cannot be opened"},
        {2, "the container is larger than 2 GiB"},
        {3, "reading a file failed"},
        {6, "a cryptographic object cannot be set up"},
        {7, "the unwrap private key cannot be imported"},
        {9, "RSA decryption of the wrapped key failed"},
        {10, "the GCM chaining mode cannot be set"},
        {11, "the AES key object cannot be created"},
        {13, "AES-GCM decryption or tag verification failed"},
        {15, "the container is shorter than 28 bytes or does not start with SFC1"},
        {16, "the header cannot be read"},
        {17, "a header field or the decrypted content is out of range"},
        {18, "the container's length does not match the header"},
        {19, "the unwrapped content key is not 32 bytes"},
        {20, "computing the SHA-256 digest failed"},
        {21, "the digest does not match the payload"},
        {26, "the signer key is empty, larger than 1024 bytes or not an RSA public key"},
        {27, "the signature does not verify"},
        {4, "unknown result"},
        {12345, "unknown result"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(config::unwrap_result_text(c.code), c.text) << c.code;
    }
}

TEST(LoadFile, TamperedOrForeignContainersLeaveTheParserAsItWas) {
    testing_support::TempDir dir;
    IniParserPtr parser(CreateIniParser(keys().signer_blob, keys().unwrap_b64));
    const auto good = dir.write("good.cnf", valid());
    // Loaded first, so that there is content for each refused file to leave in place.
    ASSERT_TRUE(parser->LoadFileW(good.wstring()));
    EXPECT_EQ(parser->GetString("CONFIG", "URL1", ""), "https://127.0.0.1/a.exe");

    Recipe foreign;
    foreign.signer = &other_keys().signer;
    // The three are stopped at different stages, at the GCM tag, the signature and the magic, and
    // none may reach the parser's content.
    const std::pair<const char*, std::string> refused[] = {
        {"tampered.cnf", flipped(valid(), cipher_at + 3)},
        {"foreign.cnf", build(keys(), foreign)},
        {"plain.ini", "[config]\nurl1 = https://evil/\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.first);
        EXPECT_FALSE(parser->LoadFileW(dir.write(r.first, r.second).wstring()));
        EXPECT_EQ(parser->GetString("config", "url1", ""), "https://127.0.0.1/a.exe");
    }
    EXPECT_FALSE(parser->LoadFileW(dir.wide("missing.cnf")));
    // The parser still loads after the refusals, so a failed load leaves no lasting state behind.
    EXPECT_TRUE(parser->LoadFileA(util::wide_to_utf8(good.wstring())));
}

TEST(LoadFile, ContainerWithBrokenIniFailsLikeParseText) {
    testing_support::TempDir dir;
    IniParserPtr parser(CreateIniParser(keys().signer_blob, keys().unwrap_b64));
    EXPECT_FALSE(parser->LoadFileW(dir.write("c.cnf", with_payload("[a]\nb = 1\n[broken\n")).wstring()));
    EXPECT_EQ(parser->GetErrorText(), "line 3: missing ']'");
    EXPECT_EQ(parser->GetString("a", "b", ""), "1");
}

}  // namespace
