// The packer's command line on real files: the round trip, and bad input that must give one
// clear line, a non-zero exit and no partial output.
#include "cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli.h"
#include "config_fixtures.h"
#include "file_io.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = cnfpack::run(args, out, err);
    return {code, out.str(), err.str()};
}

std::string u8(const fs::path& p) {
    return util::wide_to_utf8(p.wstring());
}

class Packer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new testing_support::TempDir;
        const Outcome r = run({"keygen", u8(keys_->path())});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    static std::string key(const char* name) { return u8(keys_->path() / name); }

    std::vector<std::string> pack(const std::string& ini, const std::string& out) const {
        return {"pack", "--unwrap-key", key("unwrap_public.blob"), "--signer-key", key("signer_private.blob"), ini,
                out};
    }
    std::vector<std::string> open(const char* command, const std::string& container) const {
        return {command,  "--unwrap-key", key("unwrap_private.b64"), "--signer-key", key("signer_public.blob"),
                container};
    }
    // Files in the work folder other than the named ones (leftover temporaries).
    std::vector<std::string> others(std::initializer_list<const char*> expected) const {
        std::vector<std::string> extra;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            const std::string name = u8(e.path().filename());
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                extra.push_back(name);
            }
        }
        return extra;
    }

    static testing_support::TempDir* keys_;
    testing_support::TempDir dir_;
};

testing_support::TempDir* Packer::keys_ = nullptr;

TEST_F(Packer, KeygenWritesTheInstallerAndBuildForms) {
    EXPECT_EQ(fs::file_size(keys_->path() / "signer_public.blob"), 283u);
    EXPECT_EQ(fs::file_size(keys_->path() / "unwrap_public.blob"), 283u);
    EXPECT_EQ(fs::file_size(keys_->path() / "signer_private.blob"), 1179u);
    std::string b64 = testing_support::read_all(keys_->path() / "unwrap_private.b64");
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) {
        b64.pop_back();
    }
    EXPECT_EQ(b64.size(), 1572u);
    EXPECT_EQ(config::base64_decode(b64).size(), 1179u);
    EXPECT_EQ(testing_support::read_all(keys_->path() / "signer_public.pem").rfind("-----BEGIN RSA PUBLIC KEY-----", 0),
              0u);
    EXPECT_EQ(
        testing_support::read_all(keys_->path() / "unwrap_private.pem").rfind("-----BEGIN RSA PRIVATE KEY-----", 0),
        0u);

    const Outcome again = run({"keygen", u8(keys_->path())});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("never replaced"), std::string::npos) << again.err;
}

TEST_F(Packer, PackVerifyUnpackRoundTrip) {
    const std::string ini = "\xEF\xBB\xBF[config]\r\nurl1 = https://127.0.0.1/p.exe\r\nver = 1.2.3\r\n";
    const auto ini_path = dir_.write("in.ini", ini);
    const std::string cnf = u8(dir_.path() / "out.cnf");
    ASSERT_EQ(run(pack(u8(ini_path), cnf)).code, 0);

    const Outcome verified = run(open("verify", cnf));
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out.rfind("result 0:", 0), 0u) << verified.out;

    auto to_file = open("unpack", cnf);
    to_file.push_back(u8(dir_.path() / "back.ini"));
    ASSERT_EQ(run(to_file).code, 0);
    EXPECT_EQ(testing_support::read_all(dir_.path() / "back.ini"), ini);

    auto to_stdout = open("unpack", cnf);
    to_stdout.push_back("-");
    EXPECT_EQ(run(to_stdout).out, ini);
    EXPECT_TRUE(others({"in.ini", "out.cnf", "back.ini"}).empty());
}

TEST_F(Packer, RefusedContainerReportsTheResultCode) {
    const auto ini_path = dir_.write("in.ini", "[config]\nurl1 = x\n");
    const std::string cnf = u8(dir_.path() / "out.cnf");
    ASSERT_EQ(run(pack(u8(ini_path), cnf)).code, 0);
    std::string bytes = testing_support::read_all(dir_.path() / "out.cnf");
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    dir_.write("out.cnf", bytes);

    const Outcome r = run(open("verify", cnf));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "result 13: AES-GCM decryption or tag verification failed\n");
    auto unpack = open("unpack", cnf);
    unpack.push_back(u8(dir_.path() / "back.ini"));
    EXPECT_EQ(run(unpack).code, 2);
    EXPECT_FALSE(fs::exists(dir_.path() / "back.ini"));
}

TEST_F(Packer, BadInputGivesOneLineAndNoOutput) {
    const auto ini = u8(dir_.write("in.ini", "[config]\nurl1 = x\n"));
    config::rsa_key_parts small;  // a well-formed blob of an RSA-1024 key
    small.e = std::string("\x01\x00\x01", 3);
    small.n = std::string(1, '\xC1') + std::string(127, '\x11');
    const auto small_key = u8(dir_.write("small.blob", config::make_public_blob(small)));
    const auto garbage_key = u8(dir_.write("garbage.blob", std::string(283, 'g')));
    const auto oversized = dir_.path() / "big.ini";
    std::ofstream(oversized, std::ios::binary).put('[');
    fs::resize_file(oversized, config::container::max_payload + 1);
    const std::string out = u8(dir_.path() / "out.cnf");
    const std::string signer = key("signer_private.blob");
    const std::string unwrap = key("unwrap_public.blob");

    struct Bad {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Bad cases[] = {
        {"missing INI", pack(u8(dir_.path() / "missing.ini"), out), "cannot open"},
        {"missing key",
         {"pack", "--unwrap-key", u8(dir_.path() / "no.blob"), "--signer-key", signer, ini, out},
         "cannot open"},
        {"private key where the public is needed",
         {"pack", "--unwrap-key", signer, "--signer-key", signer, ini, out},
         "wrong key type"},
        {"public key where the private is needed",
         {"pack", "--unwrap-key", unwrap, "--signer-key", unwrap, ini, out},
         "wrong key type"},
        {"RSA-1024 key", {"pack", "--unwrap-key", small_key, "--signer-key", signer, ini, out}, "wrong key size"},
        {"not a key", {"pack", "--unwrap-key", garbage_key, "--signer-key", signer, ini, out}, "not an RSA key blob"},
        {"INI above the container's limit", pack(u8(oversized), out), "too large"},
        {"output folder missing", pack(ini, u8(dir_.path() / "no-folder" / "out.cnf")), "cannot write"},
        {"keys missing", {"pack", ini, out}, "needs --unwrap-key and --signer-key"},
        {"unknown option", {"pack", "--bogus", ini, out}, "unknown option --bogus"},
        {"unknown command", {"sign", ini}, "unknown command sign"},
        {"no command", {}, "no command given"},
        {"unwrap key file missing for verify",
         {"verify", "--unwrap-key", u8(dir_.path() / "none.b64"), "--signer-key", key("signer_public.blob"), out},
         "cannot open"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("cnfpack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.args.empty()) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(others({"in.ini", "small.blob", "garbage.blob", "big.ini"}).empty());
}

TEST_F(Packer, FailedWriteLeavesTheOldOutputAndNoTemporary) {
    const auto ini = u8(dir_.write("in.ini", "[config]\nurl1 = x\n"));
    fs::create_directory(dir_.path() / "taken.cnf");  // the name is a folder: the final rename fails
    const Outcome r = run(pack(ini, u8(dir_.path() / "taken.cnf")));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir_.path() / "taken.cnf"));
    EXPECT_TRUE(others({"in.ini", "taken.cnf"}).empty());

    const auto old = dir_.write("old.cnf", "previous container");
    EXPECT_EQ(run(pack(u8(dir_.path() / "missing.ini"), u8(old))).code, 1);
    EXPECT_EQ(testing_support::read_all(old), "previous container");
    ASSERT_EQ(run(pack(ini, u8(old))).code, 0);
    EXPECT_EQ(run(open("verify", u8(old))).code, 0);
}

}  // namespace
