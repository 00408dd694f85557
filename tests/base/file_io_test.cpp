#include "file_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"
#include "test_server.h"

namespace {

using testing_support::read_all;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(FileExists, FilesFoldersAndMissingPaths) {
    TempDir dir;
    dir.write("a.txt", "a");
    util::_FILE_ERROR e;
    EXPECT_TRUE(util::file_exists(dir.wide("a.txt"), e));
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(util::file_exists(dir.wide(), e));
    EXPECT_FALSE(util::file_exists(dir.wide("missing.txt"), e));
    EXPECT_EQ(e.code, 0) << "absence is not an error";
    EXPECT_FALSE(util::file_exists(dir.wide("no-folder/missing.txt"), e));
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.message.empty());
}

TEST(FileDelete, MissingFileSucceedsAndExistingFileGoes) {
    TempDir dir;
    util::_FILE_ERROR e;
    e.set(5, "stale");
    EXPECT_TRUE(util::file_delete(dir.wide("missing"), e));
    EXPECT_EQ(e.code, 0) << "the record is reset on entry";
    EXPECT_TRUE(e.message.empty());
    EXPECT_TRUE(util::file_delete(dir.wide("no-folder/missing"), e));

    dir.write("x", "1");
    EXPECT_TRUE(util::file_delete(dir.wide("x"), e));
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(FileDelete, FolderIsRefusedWithCodeAndText) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    util::_FILE_ERROR e;
    EXPECT_FALSE(util::file_delete(dir.wide("sub"), e));
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(e.message, "Failed to delete file !");
}

TEST(FileCopy, OverwritesDestinationAndReportsMissingSource) {
    TempDir dir;
    dir.write("src", "new content");
    dir.write("dst", "old content that is longer");
    util::_FILE_ERROR e;
    ASSERT_TRUE(util::file_copy(dir.wide("src"), dir.wide("dst"), e));
    EXPECT_EQ(read_all(dir.path() / "dst"), "new content");

    EXPECT_FALSE(util::file_copy(dir.wide("missing"), dir.wide("dst2"), e));
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.message, "Failed to copy file !");
    EXPECT_FALSE(fs::exists(dir.path() / "dst2"));
}

TEST(FileMove, MissingSourceIsCode2) {
    TempDir dir;
    util::_FILE_ERROR e;
    EXPECT_FALSE(util::file_move(dir.wide("missing"), dir.wide("dst"), e));
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.message, "Failed to move file !");
}

TEST(FileMove, ExistingDestinationIs183AndTouchesNeither) {
    TempDir dir;
    dir.write("src", "source");
    dir.write("dst", "destination");
    util::_FILE_ERROR e;
    EXPECT_FALSE(util::file_move(dir.wide("src"), dir.wide("dst"), e));
    EXPECT_EQ(e.code, 183);
    EXPECT_EQ(e.message, "Failed to move file !");
    EXPECT_EQ(read_all(dir.path() / "src"), "source");
    EXPECT_EQ(read_all(dir.path() / "dst"), "destination");
}

TEST(FileMove, SameVolumeRenames) {
    TempDir dir;
    dir.write("src", "payload");
    util::_FILE_ERROR e;
    ASSERT_TRUE(util::file_move(dir.wide("src"), dir.wide("dst"), e));
    EXPECT_FALSE(fs::exists(dir.path() / "src"));
    EXPECT_EQ(read_all(dir.path() / "dst"), "payload");
}

// /dev/shm is a tmpfs, another device than the build folder: the rename is refused there
// and the move has to copy and delete.
TEST(FileMove, AcrossVolumesCopiesThenDeletesSource) {
#ifdef _WIN32
    const fs::path other = "Z:\\dev\\shm";
#else
    const fs::path other = "/dev/shm";
#endif
    if (!fs::is_directory(other)) {
        GTEST_SKIP() << "no second volume";
    }
    TempDir near_dir(fs::current_path());
    TempDir far_dir(other);
    std::string big(3 << 20, 'x');
    big[12345] = 'y';
    far_dir.write("src", big);
    util::_FILE_ERROR e;
    ASSERT_TRUE(util::file_move(far_dir.wide("src"), near_dir.wide("dst"), e)) << e.code << " " << e.message;
    EXPECT_FALSE(fs::exists(far_dir.path() / "src"));
    EXPECT_EQ(read_all(near_dir.path() / "dst"), big);
}

// The fallback of a move that cannot rename: the copy fails (the source is a folder on another
// volume), and nothing is left at the destination while the source stays.
TEST(FileMove, FailedCopyLeavesNoDestinationAndKeepsTheSource) {
#ifdef _WIN32
    const fs::path other = "Z:\\dev\\shm";
#else
    const fs::path other = "/dev/shm";
#endif
    if (!fs::is_directory(other)) {
        GTEST_SKIP() << "no second volume";
    }
    TempDir near_dir(fs::current_path());
    TempDir far_dir(other);
    fs::create_directories(far_dir.path() / "src");
    far_dir.write("src/inside", "kept");
    util::_FILE_ERROR e;
    EXPECT_FALSE(util::file_move(far_dir.wide("src"), near_dir.wide("dst"), e));
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(e.message, "Failed to copy file !");
    EXPECT_FALSE(fs::exists(near_dir.path() / "dst"));
    EXPECT_EQ(read_all(far_dir.path() / "src" / "inside"), "kept");
}

#ifdef _WIN32
// The fallback's roll-back: the copy succeeds but the source cannot be deleted (another handle
// holds it without delete sharing, which also refuses the rename). The copy goes again and the
// move reports the deletion's code.
TEST(FileMove, SourceThatCannotBeDeletedRollsTheCopyBack) {
    TempDir dir;
    const auto src = dir.write("src", "payload");
    const HANDLE holder = ::CreateFileW(src.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    util::_FILE_ERROR e;
    EXPECT_FALSE(util::file_move(dir.wide("src"), dir.wide("dst"), e));
    ::CloseHandle(holder);
    EXPECT_EQ(e.code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(e.message, "Failed to move file !");
    EXPECT_FALSE(fs::exists(dir.path() / "dst")) << "the copy was removed again";
    EXPECT_EQ(read_all(src), "payload");
}
#endif

TEST(FileHandle, OpenCreatesWritesSeeksReadsAndSizes) {
    TempDir dir;
    util::_FILE_ERROR e;
    util::file_handle f = util::file_open(dir.wide("data.bin"), e);
    ASSERT_TRUE(f.is_open()) << e.code;
    EXPECT_EQ(f.mode, util::file_mode_read_write);
    ASSERT_TRUE(util::file_set_size(f, 10, e));
    ASSERT_TRUE(util::file_seek(f, 4, e));
    ASSERT_TRUE(util::file_write(f, "abc", 3, e));
    EXPECT_EQ(util::file_size(f, e), 10);
    ASSERT_TRUE(util::file_seek(f, 3, e));
    char got[8] = {};
    uint32_t n = 0;
    ASSERT_TRUE(util::file_read(f, got, 8, &n, e));
    ASSERT_EQ(n, 7u);
    EXPECT_EQ(std::string(got, 5), std::string("\0abc\0", 5));
    util::file_close(f);
    EXPECT_FALSE(f.is_open());
    util::file_close(f);  // closing twice is harmless
    EXPECT_EQ(read_all(dir.path() / "data.bin"), std::string("\0\0\0\0abc\0\0\0", 10));

    // Opening an existing file keeps its content.
    f = util::file_open(dir.wide("data.bin"), e);
    EXPECT_EQ(util::file_size(f, e), 10);
    util::file_close(f);
}

TEST(FileHandle, ClosedOrReadOnlyHandleIsRefusedWith87) {
    util::file_handle closed;
    util::_FILE_ERROR e;
    EXPECT_FALSE(util::file_write(closed, "x", 1, e));
    EXPECT_EQ(e.code, 87);
    EXPECT_EQ(e.message, "Failed to write data to file !");
    EXPECT_FALSE(util::file_seek(closed, 0, e));
    EXPECT_EQ(e.code, 87);
    EXPECT_EQ(e.message, "Failed to file_seek !");

    TempDir dir;
    util::file_handle f = util::file_open(dir.wide("ro.bin"), e);
    f.mode = util::file_mode_read;
    EXPECT_FALSE(util::file_write(f, "x", 1, e));
    EXPECT_EQ(e.code, 87);
    f.mode = util::file_mode_read_write;
    util::file_close(f);
}

TEST(FileHandle, OpenInMissingFolderFailsClosed) {
    TempDir dir;
    util::_FILE_ERROR e;
    util::file_handle f = util::file_open(dir.wide("no-folder/x.bin"), e);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.message, "Failed to open file !");
}

TEST(FileHandle, EmptyWriteSucceeds) {
    TempDir dir;
    util::_FILE_ERROR e;
    util::file_handle f = util::file_open(dir.wide("e.bin"), e);
    EXPECT_TRUE(util::file_write(f, "", 0, e));
    util::file_close(f);
}

TEST(VolumeKind, WorkingFolderIsNotFat) {
    const auto kind = util::volume_kind(fs::current_path().wstring());
#ifdef _WIN32
    EXPECT_EQ(kind, util::volume_type::ntfs) << "Wine reports its drives as NTFS";
#else
    EXPECT_EQ(kind, util::volume_type::other);
#endif
}

// Boot sectors of images made with mkfs.vfat -F 12/16/32 (4, 32 and 300 MiB) and mkntfs
// (16 MiB), stored in tests/base/boot_sectors.
fs::path boot_sector(const std::string& name) {
    const fs::path servers = testing_support::local_path(testing_support::servers_dir());
    return servers.parent_path() / "base" / "boot_sectors" / name;
}

TEST(VolumeKind, BootSectorsOfRealFormats) {
    const struct {
        const char* file;
        util::volume_type kind;
    } cases[] = {
        {"fat12.bootsector", util::volume_type::fat},     {"fat16.bootsector", util::volume_type::fat},
        {"fat32.bootsector", util::volume_type::fat32},   {"ntfs.bootsector", util::volume_type::ntfs},
        {"missing.bootsector", util::volume_type::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::volume_kind_of_image(boot_sector(c.file).wstring()), c.kind) << c.file;
    }
}

TEST(VolumeKind, FatIsTheClusterCountNotTheLabelAndDamageIsOther) {
    const std::string fat12 = read_all(boot_sector("fat12.bootsector"));
    const std::string fat32 = read_all(boot_sector("fat32.bootsector"));
    ASSERT_EQ(fat12.size(), 512u);
    ASSERT_EQ(fat32.size(), 512u);
    auto with = [](std::string s, size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); };
    const struct {
        const char* name;
        std::string sector;
        util::volume_type kind;
    } cases[] = {
        {"FAT12 labelled FAT32", with(fat12, 54, "FAT32   "), util::volume_type::fat},
        {"FAT32 labelled FAT16", with(fat32, 82, "FAT16   "), util::volume_type::fat32},
        {"no boot signature", with(fat12, 510, std::string(2, '\0')), util::volume_type::other},
        {"no sectors per cluster", with(fat12, 13, std::string(1, '\0')), util::volume_type::other},
        {"bytes per sector 100", with(fat12, 11, std::string("\x64\x00", 2)), util::volume_type::other},
        {"tables larger than the volume", with(fat12, 22, std::string("\xff\xff", 2)), util::volume_type::other},
        {"short read", fat12.substr(0, 511), util::volume_type::other},
        {"zeros", std::string(512, '\0'), util::volume_type::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::volume_kind_from_boot_sector(c.sector.data(), c.sector.size()), c.kind) << c.name;
    }
}

}  // namespace
