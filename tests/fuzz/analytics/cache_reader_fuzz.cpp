// Feeds arbitrary bytes as a cache file to every reader: Load and the batch hand-out with
// put-back and finish, the chunked readers, and the whole-file reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cache_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/au-fuzz-cache-" + std::to_string(getpid()) + ".dat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CAnalyticsFile file;
    if (file.Load(path)) {
        Json::Value batch;
        int count = 3;
        file.TakeBatch(batch, count);
        file.PutBack(size % 5);
        count = 1000;
        file.TakeBatchWithDeviceId(batch, count, "dev_id_fuzz");
        file.PutBack(1);
        file.Finish(path);  // rewrites the file with what was not taken
    }
    Json::Value all;
    file.ReadAll(path, all);
    std::vector<Json::Value> batches;
    file.ReadAllBatches(path, batches);
    return 0;
}
