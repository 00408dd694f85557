/*
 * Copies a key built into the executable to a file beside it. The current directory is changed
 * first, because the file is created by its bare name; that change lasts for the whole process,
 * even when a later step fails.
 */
#include <windows.h>

#include <string>

#include "scoped_handle.h"
#include "signer_key.h"

namespace {

constexpr DWORD path_capacity = 32768;
constexpr int signer_key_resource = 301;
constexpr const wchar_t* signer_key_file = L"signer_public.blob";

bool enter_program_folder() {
    std::wstring path(path_capacity, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], path_capacity);
    // A truncated path returns the full capacity, 32768, so at most 32767 characters are accepted.
    if (length == 0 || length > path_capacity - 1) {
        return false;
    }
    path.resize(length);
    const size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) {
        return false;
    }
    // For a program in a drive's root this leaves "C:\"; "C:" alone would mean that drive's
    // current folder.
    path.resize(cut + 1);  // the separator stays
    return ::SetCurrentDirectoryW(path.c_str()) != 0;
}

}  // namespace

bool ExtractSignerKey() {
    if (!enter_program_folder()) {
        return false;
    }
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(signer_key_resource), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = found != nullptr ? ::LoadResource(nullptr, found) : nullptr;
    const auto* data = loaded != nullptr ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    const DWORD size = found != nullptr ? ::SizeofResource(nullptr, found) : 0;
    if (data == nullptr || size == 0) {
        return false;
    }
    util::scoped_handle file(
        ::CreateFileW(signer_key_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    DWORD done = 0;
    // A write that succeeds with zero bytes also ends the loop, which would otherwise never
    // finish.
    while (done < size) {
        DWORD wrote = 0;
        if (!::WriteFile(file.get(), data + done, size - done, &wrote, nullptr) || wrote == 0) {
            break;
        }
        done += wrote;
    }
    // Closed before the delete: the file was opened without sharing, so an open handle would block
    // it.
    file.reset();
    if (done < size) {
        ::DeleteFileW(signer_key_file);
        return false;
    }
    return true;
}
