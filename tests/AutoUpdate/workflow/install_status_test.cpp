// The status record the window reads: the download's two figures published as one pair.
#include "install_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(DownloadFiguresPair, AReaderNeverSeesHalfAnUpdate) {
    DownloadFigures figures;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int64_t i = 1; !stop; ++i) {
            figures.Publish(i * 3, i * 3);  // every published pair has total == downloaded
        }
    });
    for (int i = 0; i < 100000; ++i) {
        const auto [total, downloaded] = figures.Read();
        ASSERT_EQ(total, downloaded);
    }
    stop = true;
    writer.join();
}

}  // namespace
