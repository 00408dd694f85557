/*
 * Checks which startup refusal wins for each pair of conditions, and which text belongs to it.
 */
#include "startup_gates.h"

#include <gtest/gtest.h>

#include "ui_texts.h"

namespace {

TEST(StartupGates, SecondInstanceIsRefusedBeforeTheVersionGate) {
    EXPECT_EQ(EvaluateStartupGates(false, false), StartupGate::Passed);
    EXPECT_EQ(EvaluateStartupGates(true, false), StartupGate::SecondInstance);
    EXPECT_EQ(EvaluateStartupGates(false, true), StartupGate::UnsupportedSystem);
    // When both conditions hold, the running instance is reported, not the system.
    EXPECT_EQ(EvaluateStartupGates(true, true), StartupGate::SecondInstance);
}

TEST(StartupGates, EachRefusalHasItsBoxText) {
    EXPECT_EQ(StartupGateMessage(StartupGate::SecondInstance), GetUiTexts().alreadyRunning);
    EXPECT_EQ(StartupGateMessage(StartupGate::UnsupportedSystem), GetUiTexts().unsupportedSystem);
    EXPECT_TRUE(StartupGateMessage(StartupGate::Passed).empty());
    // Wrapping in std::wstring compares characters, not pointers. The Global prefix makes the name
    // visible across all sessions.
    EXPECT_EQ(std::wstring(kInstanceMutexName), L"Global\\YourUniqueAppMutexName");
}

}  // namespace
