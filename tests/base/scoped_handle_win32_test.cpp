// The handle owner: one handle at most, closed exactly once on every path, and both of the
// Win32 API's "no handle" values taken for none.
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "scoped_handle.h"

namespace {

bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != FALSE;
}

HANDLE NewEvent() {
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TEST(ScopedHandle, NullAndInvalidHandleValueBothMeanNoHandle) {
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        util::scoped_handle h(none);
        EXPECT_FALSE(h.valid());
        EXPECT_FALSE(static_cast<bool>(h));
        EXPECT_EQ(h.get(), nullptr);
    }
}

TEST(ScopedHandle, ClosesWhenItGoesAndWhenReset) {
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    ASSERT_TRUE(IsOpen(first));
    ASSERT_TRUE(IsOpen(second));
    {
        util::scoped_handle h(first);
        EXPECT_TRUE(h.valid());
        h.reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
        h.reset(second);  // the same handle again is kept, not closed
        EXPECT_TRUE(IsOpen(second));
    }
    EXPECT_FALSE(IsOpen(second));
}

TEST(ScopedHandle, ReleaseGivesUpAndMoveHandsOver) {
    const HANDLE event = NewEvent();
    util::scoped_handle moved;
    {
        util::scoped_handle h(event);
        moved = std::move(h);
        EXPECT_FALSE(h.valid());
    }
    EXPECT_TRUE(IsOpen(event));  // the moved-from owner closed nothing
    const HANDLE released = moved.release();
    EXPECT_EQ(released, event);
    EXPECT_FALSE(moved.valid());
    EXPECT_TRUE(IsOpen(event));
    ::CloseHandle(released);
}

TEST(ScopedHandle, ReceiveClosesTheOldHandleFirst) {
    const HANDLE old = NewEvent();
    util::scoped_handle h(old);
    HANDLE* slot = h.receive();
    EXPECT_FALSE(IsOpen(old));
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), slot, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(h.valid());
    EXPECT_TRUE(IsOpen(h.get()));
}

}  // namespace
