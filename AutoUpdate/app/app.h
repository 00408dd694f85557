// CAutoUpdateApp: the whole life of the installer in one call. Writes the signer key, passes the
// single-instance and system gates, sets up GDI+, the display scale and the UI face, starts the
// analytics client with the run's fixed properties, runs the main window modally, and then
// finishes the usage report and cleans up. InitInstance always returns false: the program ends.
#pragma once

#include <string>

#include "main_dialog.h"

class IPelioAnalyze;

class CAutoUpdateApp {
public:
    explicit CAutoUpdateApp(WorkflowRunner runner) : m_runner(runner) {}
    BOOL InitInstance();
    // The window tests aim the usage report at a local collector through a client of their own;
    // the shipped program always uses the shared client and the built-in collection address.
    void UseAnalytics(IPelioAnalyze* client, std::string collection) {
        m_analytics = client;
        m_collection = std::move(collection);
    }

    // A usage report still posting after its wait: the analytics client it uses must not be
    // destroyed under it, so the program ends without the static clean-up (EndProgram).
    bool ReportOutlivedItsWait() const { return m_reportOutlived; }

private:
    WorkflowRunner m_runner;
    IPelioAnalyze* m_analytics = nullptr;
    std::string m_collection;
    bool m_reportOutlived = false;
};

// The program's last step: returns normally, or, when a usage report still runs, ends the
// process at once so that nothing is destroyed under it.
int EndProgram(const CAutoUpdateApp& app);
