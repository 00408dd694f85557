// One owner for every kind of system handle: the handle is closed when its owner goes, on every
// path, and an owner holds at most one. A kind is described by a traits type (its value type,
// its "no handle" value, its test and its close function), as Chromium's ScopedGeneric does;
// Win32 kernel handles have theirs here, where NULL and INVALID_HANDLE_VALUE both mean no
// handle (the API returns either, depending on the function).
#pragma once

#include <cstdint>

namespace util {

template <typename Traits>
class scoped_generic {
public:
    using value_type = typename Traits::value_type;

    scoped_generic() = default;
    explicit scoped_generic(value_type value) { reset(value); }
    ~scoped_generic() { reset(); }
    scoped_generic(scoped_generic&& other) noexcept : value_(other.release()) {}
    scoped_generic& operator=(scoped_generic&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    scoped_generic(const scoped_generic&) = delete;
    scoped_generic& operator=(const scoped_generic&) = delete;

    value_type get() const { return value_; }
    bool valid() const { return Traits::is_valid(value_); }
    explicit operator bool() const { return valid(); }

    // Closes the handle held, then holds value (a "no handle" value holds nothing).
    void reset(value_type value = Traits::none()) {
        if (Traits::is_valid(value_) && value_ != value) {
            Traits::close(value_);
        }
        value_ = Traits::is_valid(value) ? value : Traits::none();
    }
    // Gives the handle up without closing it.
    value_type release() {
        const value_type value = value_;
        value_ = Traits::none();
        return value;
    }
    // For a function that hands a new handle out through a pointer: the old one is closed first.
    value_type* receive() {
        reset();
        return &value_;
    }

private:
    value_type value_ = Traits::none();
};

// Kernel handles (files, processes, threads, mutexes, events): CloseHandle.
struct win32_handle_traits {
    using value_type = void*;
    static void* none() { return nullptr; }
    static bool is_valid(void* handle) {
        return handle != nullptr && handle != reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    }
    static void close(void* handle);  // scoped_handle_win32.cpp
};
using scoped_handle = scoped_generic<win32_handle_traits>;

}  // namespace util
