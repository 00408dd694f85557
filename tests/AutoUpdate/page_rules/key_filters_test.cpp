// The window's key filters: which keys the main window and the home page pass on.
#include "key_filters.h"

#include <gtest/gtest.h>

namespace {

// Each row runs in four states. Idle and Ended must follow the table, while Downloading and
// Installing must refuse even the keys marked true, such as 32.
TEST(WindowKeys, MainWindowPassesOnlyItsListOutsideTheWorkflow) {
    const struct {
        unsigned key;
        bool passes;
    } cases[] = {{32, true},   {17, true},  {8, true},   {20, true},   {'0', true}, {'9', true},
                 {'A', false}, {'B', true}, {'Z', true}, {96, true},   {105, true}, {13, false},
                 {27, false},  {36, false}, {46, false}, {106, false}, {'a', true}};  // 'a' is 97, keypad 1
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindowKeyPasses(Idle, c.key), c.passes) << c.key;
        EXPECT_EQ(MainWindowKeyPasses(Ended, c.key), c.passes) << c.key;
        EXPECT_FALSE(MainWindowKeyPasses(Downloading, c.key)) << c.key;
        EXPECT_FALSE(MainWindowKeyPasses(Installing, c.key)) << c.key;
    }
}

// The second argument decides first: 'B' passes at 0 and is swallowed at 1. Key 8 is on the main
// window's list, yet at 3 it is swallowed here too.
TEST(WindowKeys, HomePageSwallowsEnterHomeEndAndEverythingAfterAPress) {
    for (unsigned key : {13u, 36u, 35u}) {
        EXPECT_FALSE(HomePageKeyPasses(key, 0)) << key;
    }
    EXPECT_TRUE(HomePageKeyPasses('B', 0));
    EXPECT_FALSE(HomePageKeyPasses('B', 1));
    EXPECT_FALSE(HomePageKeyPasses(8, 3));
}

}  // namespace
