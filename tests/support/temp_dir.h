// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "files.h"

namespace testing_support {

// Makes a randomly named folder on construction and deletes it on destruction, so paths from
// write() are good only while the object lives.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
        std::random_device rd;
        path_ = under / ("au-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error_code a failed removal cannot throw out of the destructor, which would
        // terminate the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Joining an empty name would add a trailing separator, hence the separate case.
    std::wstring wide(const std::string& name = {}) const { return (name.empty() ? path_ : path_ / name).wstring(); }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto p = path_ / name;
        // The temporary stream closes with this statement, so the content is flushed before the
        // path is returned; subfolders in name are not created.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
