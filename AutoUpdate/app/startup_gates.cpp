/*
 * Turns the two start-up checks into one verdict, and that verdict into the text of its box.
 */
#include "startup_gates.h"

#include "ui_texts.h"

StartupGate EvaluateStartupGates(bool alreadyRunning, bool beforeWindows7Sp1) {
    if (alreadyRunning) {
        return StartupGate::SecondInstance;
    }
    return beforeWindows7Sp1 ? StartupGate::UnsupportedSystem : StartupGate::Passed;
}

const std::wstring& StartupGateMessage(StartupGate gate) {
    // Static because the function returns a reference: the empty text must outlive the call.
    static const std::wstring none;
    switch (gate) {
    case StartupGate::SecondInstance:
        return GetUiTexts().alreadyRunning;
    case StartupGate::UnsupportedSystem:
        return GetUiTexts().unsupportedSystem;
    case StartupGate::Passed:
        break;
    }
    return none;
}
