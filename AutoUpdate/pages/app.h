// CAutoUpdateApp: the whole life of the installer in one call. Writes the signer key, passes the
// single-instance and system gates, sets up GDI+, the display scale and the UI face, starts the
// analytics client with the run's fixed properties, runs the main window modally, and then
// finishes the usage report and cleans up. InitInstance always returns false: the program ends.
#pragma once

#include "main_dialog.h"

class CAutoUpdateApp {
public:
    explicit CAutoUpdateApp(WorkflowRunner runner) : m_runner(runner) {}
    BOOL InitInstance();

private:
    WorkflowRunner m_runner;
};
