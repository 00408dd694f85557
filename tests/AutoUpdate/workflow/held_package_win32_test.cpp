// The held package against an attacker who can write the folders around it: links planted in
// its path before the check, a link re-pointed between the check and the start, another file
// of the same bytes. Unix symbolic links stand in for junctions under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "held_package.h"
#include "install_workflow.h"
#include "md5.h"
#include "temp_dir.h"
#include "unix_link_win32.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::TempDir;

const fs::path kStandin = fs::path(AU_TOOLS_DIR "/setup_standin/PELIODataRecovery_WinSetup_cn.exe");

std::string md5_hex(const std::string& bytes) {
    Md5Digest d;
    d.Update(bytes.data(), bytes.size());
    d.Finish();
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += hex[d.Result()[i] >> 4];
        s += hex[d.Result()[i] & 15];
    }
    return s;
}

std::wstring setup_line(const fs::path& package, const fs::path& target) {
    return L"\"" + package.wstring() + L"\" /verysilent /LANG=en \"/dir=" + target.wstring() + L"\" xid=t";
}

class HeldPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kStandin));
        fs::create_directories(dir.path() / "real");
        fs::create_directories(dir.path() / "planted");
        fs::copy_file(kStandin, package());
        // The attacker's program: another file with the very same bytes.
        fs::copy_file(kStandin, dir.path() / "planted" / package().filename());
    }
    void TearDown() override { testing_support::remove_unix_links(dir.path()); }
    fs::path package() const { return dir.path() / "real" / "PELIODataRecovery_WinSetup_cn.exe"; }

    TempDir dir;
};

TEST_F(HeldPackageTest, APathWithALinkInItIsNotHeld) {
    ASSERT_TRUE(testing_support::make_unix_link((dir.path() / "real").wstring(), dir.wide("folder-link"), dir.path()));
    ASSERT_TRUE(testing_support::make_unix_link(package().wstring(), dir.wide("file-link.exe"), dir.path()));
    struct Case {
        const char* what;
        fs::path path;
        bool held;
    };
    const Case cases[] = {
        {"the package itself", package(), true},
        {"through a folder link (a junction's stand-in)", dir.path() / "folder-link" / package().filename(), false},
        {"a file link named as the package", dir.path() / "file-link.exe", false},
        {"a name that does not exist", dir.path() / "real" / "none.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HoldPackage(c.path.wstring()) != nullptr, c.held);
    }
}

TEST_F(HeldPackageTest, TheDigestIsReadThroughTheHold) {
    const std::shared_ptr<void> hold = HoldPackage(package().wstring());
    ASSERT_TRUE(hold);
    ASSERT_TRUE(HashHeldPackage(hold.get()));
    EXPECT_EQ(HashHeldPackage(hold.get())->md5, md5_hex(read_all(package())));
    EXPECT_FALSE(HashHeldPackage(nullptr));
}

// Only the held file is let run; a program of the same bytes at another path is ended before
// it did anything. The one that runs starts in the system folder and without a key-log name.
TEST_F(HeldPackageTest, OnlyTheHeldFileIsStarted) {
    const std::shared_ptr<void> hold = HoldPackage(package().wstring());
    ASSERT_TRUE(hold);
    const fs::path planted_target = dir.path() / "planted-target";
    ::SetEnvironmentVariableW(L"SSLKEYLOGFILE", (dir.path() / "keys.log").wstring().c_str());
    EXPECT_EQ(StartVerifiedSetup(setup_line(dir.path() / "planted" / package().filename(), planted_target), hold.get()),
              nullptr);
    const fs::path target = dir.path() / "target";
    std::unique_ptr<ISetupProcess> setup = StartVerifiedSetup(setup_line(package(), target), hold.get());
    ::SetEnvironmentVariableW(L"SSLKEYLOGFILE", nullptr);
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->WaitForExit(60000));
    EXPECT_TRUE(fs::exists(target / "SV.exe"));
    EXPECT_FALSE(fs::exists(planted_target)) << "the planted program ran";
    const std::string record = read_all(target / "setup-standin.log");
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring wide_system(system);
    EXPECT_NE(record.find("cwd=" + std::string(wide_system.begin(), wide_system.end())), std::string::npos) << record;
    EXPECT_NE(record.find("keylog=0"), std::string::npos) << record;
}

// The attack as it was run: the chosen folder is a plain folder while the package is held and
// hashed; then the attacker moves it aside and puts a link of its name to a folder of its own,
// whose program bears the package's name. The workflow must not start that program.
TEST_F(HeldPackageTest, AFolderRepointedAfterTheCheckStartsNothing) {
    WorkflowEnvironment env;
    const std::wstring chosen = dir.wide("real");
    env.hashPackage = [&](void* hold) {
        const std::optional<PackageDigests> digests = HashHeldPackage(hold);
        const std::string moved = testing_support::unix_name(dir.wide("moved"));
        testing_support::run_unix_shell("mv '" + testing_support::unix_name(chosen) + "' '" + moved + "' && ln -s '" +
                                            testing_support::unix_name(dir.wide("planted")) + "' '" +
                                            testing_support::unix_name(chosen) + "'",
                                        dir.path());
        return digests;
    };
    const fs::path planted_target = dir.path() / "planted" / "Savrana";
    std::shared_ptr<void> hold = env.holdPackage(package().wstring());
    ASSERT_TRUE(hold);
    const std::optional<PackageDigests> digests = env.hashPackage(hold.get());
    ASSERT_TRUE(digests);
    EXPECT_EQ(digests->md5, md5_hex(read_all(kStandin)));
    ASSERT_TRUE(fs::exists(dir.path() / "moved" / package().filename())) << "the folder was not moved";
    const std::unique_ptr<ISetupProcess> setup = env.launch(setup_line(package(), planted_target), hold.get());
    if (setup) {
        setup->WaitForExit(60000);
    }
    EXPECT_EQ(setup, nullptr);
    EXPECT_FALSE(fs::exists(planted_target / "setup-standin.log")) << "the planted program ran elevated";
}

}  // namespace
