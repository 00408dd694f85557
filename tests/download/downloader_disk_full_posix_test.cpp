// A download onto a volume that fills up: the first refused write ends the call with the disk's
// error, what was written stays recorded, and once there is room again the next call fetches
// only what is missing. The volume is a small tmpfs mounted for the test (needs the right to
// mount; skipped without it).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "download_fixtures.h"
#include "downloader.h"
#include "error.h"
#include "segment_store.h"
#include "temp_dir.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fetch_run_log;
using testing_support::pattern;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::test_server;

constexpr int64_t block = 262144;

class SmallVolume {
public:
    SmallVolume(const fs::path& at, const char* size) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallVolume() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    bool mounted() const { return mounted_; }
    // More room on the same volume, its files kept: the user has freed space.
    bool grow(const char* size) {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, (std::string("size=") + size).c_str()) == 0;
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

int64_t finished_bytes(const fs::path& side_file) {
    const std::string bytes = read_all(side_file);
    util::progress_record record;
    if (!util::decode_progress(bytes.data(), bytes.size(), record)) {
        return -1;
    }
    int64_t sum = 0;
    for (const auto& s : record.finished) {
        sum += s.size();
    }
    for (const auto& s : record.in_progress) {
        sum += s.pos - s.start;
    }
    return sum;
}

TEST(DownloadOntoAFullDisk, StopsAtTheFirstRefusedWriteKeepsWhatWasWrittenAndResumes) {
    test_server server{"fault_server.py"};
    ASSERT_TRUE(server.ok()) << server.failure();
    TempDir dir;
    SmallVolume volume(dir.path() / "volume", "8m");
    if (!volume.mounted()) {
        GTEST_SKIP() << "no right to mount a tmpfs here";
    }
    const int64_t size = 24 * block;  // 6 MiB, of which about 1 MiB still fits once the volume fills
    const std::string body = pattern(static_cast<size_t>(size), 29);
    server.put("f.bin", body);
    const fs::path target = dir.path() / "volume" / "out.bin";

    util::download_options o;
    o.timeout_ms = 3000;
    o.progress_interval_ms = 20;
    o.headers["X-Run"] = "full";
    // The announced size fits the volume when the download starts; another program then takes
    // all but about 1 MiB of it while the first segments are still on their way (1 MB/s each).
    o.free_space_margin = 0;
    const fs::path filler = dir.path() / "volume" / "other-program.bin";
    std::thread other([&] {
        for (int i = 0; i < 6000 && !fs::exists(target.string() + ".temp"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ofstream f(filler, std::ios::binary);
        const std::string mib(1 << 20, 'x');
        for (int i = 0; i < 7 && f; ++i) {
            f.write(mib.data(), static_cast<std::streamsize>(mib.size()));
        }
    });
    std::error_code error;
    EXPECT_FALSE(util::download_file(server.url("/f.bin?rate=1000000"), target.wstring(), {}, o, error));
    other.join();
    EXPECT_EQ(error, util::make_error(util::engine_error::disk_full));
    EXPECT_TRUE(util::is_local_fault(error));
    const int64_t first = fetch_run_log(server.url(""), "full").bytes;
    EXPECT_LE(first, 1048576 + 4 * block) << "the workers stopped at the first refused write";

    ASSERT_TRUE(fs::exists(target.string() + ".temp"));
    ASSERT_TRUE(fs::exists(target.string() + ".meta"));
    const int64_t kept = finished_bytes(target.string() + ".meta");
    EXPECT_GE(kept, 2 * block) << "the side file records what reached the full volume";

    // The user frees the room.
    ASSERT_TRUE(fs::remove(filler));
    o.headers["X-Run"] = "freed";
    ASSERT_TRUE(util::download_file(server.url("/f.bin?rate=4000000"), target.wstring(), {}, o, error))
        << error.message();
    EXPECT_TRUE(read_all(target) == body);
    const int64_t second = fetch_run_log(server.url(""), "freed").bytes;
    EXPECT_LE(second, size - kept + block) << "no byte that was written is fetched again";
    for (const char* left : {".temp", ".meta", ".meta.temp", ".meta.spare"}) {
        EXPECT_FALSE(fs::exists(target.string() + left)) << left;
    }
}

}  // namespace
