// Start-up writes the key resource next to the program and makes that folder current.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "build_keys.h"
#include "signer_key.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path program_folder() {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, &path[0], 32768));
    return fs::path(path).parent_path();
}

// One test only: the file lives next to this program, shared by every run of it.
TEST(ExtractSignerKey, WritesTheResourceNextToTheProgramReplacingAnyFile) {
    const fs::path file = program_folder() / "signer_public.blob";
    std::ofstream(file, std::ios::binary) << std::string(2000, 'x');
    testing_support::TempDir elsewhere;
    fs::current_path(elsewhere.path());

    ASSERT_TRUE(ExtractSignerKey());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), program_folder()));
    const std::string written = testing_support::read_all(file);
    EXPECT_EQ(written, config::builtin_signer_key());
    EXPECT_EQ(written.size(), 283u);
    EXPECT_EQ(written.substr(0, 4), "RSA1");

    // A file that cannot be replaced (held open without sharing) makes it fail.
    HANDLE held = ::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ExtractSignerKey());
    ::CloseHandle(held);
    EXPECT_EQ(testing_support::read_all(file), written);
}

}  // namespace
