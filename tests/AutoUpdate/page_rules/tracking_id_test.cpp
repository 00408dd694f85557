// The tracking id taken from the program's file name.
#include "tracking_id.h"

#include <gtest/gtest.h>

namespace {

// The dot must stand in the file name, before the extension: setup.a.b.exe gives b, while
// C:\d.ir\setup.exe gives nothing although its folder name has a dot.
TEST(TrackingId, IsTheLastDottedPartOfTheProgramName) {
    const struct {
        const wchar_t* path;
        const wchar_t* xid;
    } cases[] = {{L"C:\\dl\\setup.exe", L""},          {L"C:\\dl\\setup.7.exe", L"7"}, {L"C:\\dl\\setup.a.b.exe", L"b"},
                 {L"C:\\dl\\setup.A1B2.exe", L"A1B2"}, {L"C:\\d.ir\\setup.exe", L""},  {L"setup", L""}};
    for (const auto& c : cases) {
        EXPECT_EQ(TrackingIdOfProgram(c.path), c.xid) << c.path;
    }
}

}  // namespace
