// The parser made by CreateIniParser() trusts only the signer key built into the program (on
// Windows its resource 301) and unwraps with the build's key: a container signed by the
// build's signer loads, and a signer_public.blob planted next to the program or in the current
// folder changes nothing.
#include "build_keys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config_fixtures.h"
#include "ini_parser.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The demo profile's generated keys, as the build used them.
bool build_keys(fixtures::KeySet& keys) {
    const fs::path dir = AU_TEST_KEYS_DIR;
    if (dir.empty() || !fs::exists(dir / "signer_private.blob")) {
        return false;
    }
    const bool ok =
        config::parse_full_private_blob(testing_support::read_all(dir / "signer_private.blob"), keys.signer) &&
        config::parse_public_blob(testing_support::read_all(dir / "unwrap_public.blob"), keys.unwrap);
    keys.signer_blob = testing_support::read_all(dir / "signer_public.blob");
    return ok;
}

class BuiltInKey : public ::testing::Test {
protected:
    void SetUp() override {
        if (!build_keys(keys_)) {
            GTEST_SKIP() << "no generated keys in this build (production settings)";
        }
    }
    fixtures::KeySet keys_;
};

TEST_F(BuiltInKey, IsTheBuildsSignerKey) {
    EXPECT_EQ(config::builtin_signer_key(), keys_.signer_blob);
    EXPECT_EQ(config::builtin_signer_key().size(), config::public_blob_size);
    EXPECT_EQ(config::builtin_unwrap_key().size(), 1572u);
}

TEST_F(BuiltInKey, ContainerOfTheBuildsKeysLoads) {
    testing_support::TempDir dir;
    IniParserPtr parser(CreateIniParser());
    const auto path = dir.write("SV_CN_install.cnf", fixtures::build(keys_, fixtures::Recipe{}));
    ASSERT_TRUE(parser->LoadFileW(path.wstring()));
    EXPECT_EQ(parser->GetString("config", "md5", ""), "0123456789abcdef0123456789abcdef");
}

TEST_F(BuiltInKey, PlantedSignerKeyFileIsNotTrusted) {
    // An attacker's own signer key, written where the start-up code puts the real one, and a
    // configuration signed with it.
    const fixtures::KeySet attacker = fixtures::make_keys();
    testing_support::TempDir dir;
    fs::current_path(dir.path());
    dir.write("signer_public.blob", attacker.signer_blob);
    fixtures::Recipe forged;
    forged.signer = &attacker.signer;
    const auto path = dir.write("SV_CN_install.cnf", fixtures::build(keys_, forged));

    IniParserPtr parser(CreateIniParser());
    EXPECT_FALSE(parser->LoadFileW(path.wstring()));
    EXPECT_FALSE(parser->LoadFileW(L"SV_CN_install.cnf"));
    EXPECT_FALSE(parser->HasSection("config"));
    fs::current_path(fs::temp_directory_path());
}

}  // namespace
