// The link checks against links planted where the elevated program writes, deletes and
// creates folders. Unix symbolic links stand in for junctions and Windows symbolic links under
// Wine; Wine keeps no owner of a file, so the owner rule is given through its seam.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "admin_folder.h"
#include "file_links.h"
#include "temp_dir.h"
#include "unix_link_win32.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;

class FileLinks : public ::testing::Test {
protected:
    void SetUp() override {
        victim = dir.write("victim.txt", "the user's file");
        fs::create_directories(dir.path() / "victim-folder");
    }
    void TearDown() override { testing_support::remove_unix_links(dir.path()); }
    bool symlink(const fs::path& target, const fs::path& link) {
        return testing_support::make_unix_link(target.wstring(), link.wstring(), dir.path());
    }

    testing_support::TempDir dir;
    fs::path victim;
};

TEST_F(FileLinks, ReplacingWritesANewFileAndNeverThroughALink) {
    const fs::path name = dir.path() / "signer_public.blob";
    struct Case {
        const char* what;
        bool symbolic, hard;
    };
    for (const Case& c :
         {Case{"no file yet", false, false}, Case{"a symbolic link", true, false}, Case{"a hard link", false, true}}) {
        SCOPED_TRACE(c.what);
        fs::remove(name);
        if (c.symbolic) {
            ASSERT_TRUE(symlink(victim, name));
        }
        if (c.hard) {
            ASSERT_TRUE(::CreateHardLinkW(name.wstring().c_str(), victim.wstring().c_str(), nullptr));
        }
        ASSERT_TRUE(util::write_file_replacing(name.wstring(), "RSA1", 4));
        EXPECT_EQ(read_all(name), "RSA1");
        EXPECT_EQ(read_all(victim), "the user's file");
        EXPECT_TRUE(util::absent_or_plain_file(name.wstring())) << "a file of its own now";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "no staging left";
}

TEST_F(FileLinks, OnlyAPlainFileIsDeletedOrTakenAsPlain) {
    ASSERT_TRUE(symlink(victim, dir.path() / "symbolic.ini"));
    ASSERT_TRUE(::CreateHardLinkW((dir.path() / "hard.ini").wstring().c_str(), victim.wstring().c_str(), nullptr));
    ASSERT_TRUE(symlink(dir.path() / "victim-folder", dir.path() / "folder-link"));
    dir.write("victim-folder/inside.ini", "inside");
    dir.write("plain.ini", "mine");
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"plain.ini", true},  {"symbolic.ini", false},           {"hard.ini", false},
        {"absent.ini", true}, {"folder-link/inside.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        EXPECT_EQ(util::absent_or_plain_file(path.wstring()), c.plain);
        EXPECT_EQ(util::delete_plain_file(path.wstring()), c.plain);
        EXPECT_FALSE(c.plain && fs::exists(path)) << "a plain file is deleted";
    }
    EXPECT_EQ(read_all(victim), "the user's file");
    EXPECT_EQ(read_all(dir.path() / "victim-folder" / "inside.ini"), "inside");
}

bool trusted(const std::wstring&) {
    return true;
}
bool not_trusted(const std::wstring&) {
    return false;
}

TEST_F(FileLinks, TheProgramsFolderIsItsOwnOrNone) {
    ASSERT_TRUE(symlink(dir.path() / "victim-folder", dir.path() / "PelioBR-link"));
    fs::create_directories(dir.path() / "made-by-a-user");
    struct Case {
        const char* name;
        bool (*owner)(const std::wstring&);
        bool usable;
    };
    const Case cases[] = {
        {"new", nullptr, true},                  // created here, with its own DACL
        {"new", trusted, true},                  // found again on the next run
        {"PelioBR-link", trusted, false},        // a link is refused whoever owns the target
        {"PelioBR-link\\sub", trusted, false},   // and so is a folder behind one
        {"made-by-a-user", not_trusted, false},  // an owner that is not the system's
        {"made-by-a-user", trusted, true},       // the administrators' own folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::ensure_admin_folder(dir.wide(c.name), c.owner), c.usable);
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "victim-folder")) << "nothing made through the link";
}

}  // namespace
