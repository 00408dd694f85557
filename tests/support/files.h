// Files of the tests as bytes, and Linux paths as a test program opens them: natively as they
// are, under Wine through drive Z:, which maps the Linux root.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// The whole file, empty when it cannot be read.
inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// "/work/x" as this process opens it: itself natively, "Z:/work/x" under Wine.
inline std::filesystem::path local_path(const std::string& unix_path) {
#ifdef _WIN32
    return std::filesystem::path("Z:" + unix_path);
#else
    return std::filesystem::path(unix_path);
#endif
}

// "/work/x" -> "Z:\work\x": the Windows name of a Linux path, for command lines and Windows
// calls that take text.
inline std::string wine_path(const std::string& unix_path) {
    std::string w = "Z:" + unix_path;
    for (char& c : w) {
        if (c == '/') {
            c = '\\';
        }
    }
    return w;
}

}  // namespace testing_support
