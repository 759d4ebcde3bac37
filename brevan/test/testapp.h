// The device manager's application object and the program's entry.
#pragma once

#include <string>

#include "platform/ui/app.h"

class CTestApp : public CWinApp
{
public:
    CTestApp();
    // Sets the language resources (letting the user pick one when none can be set), then runs
    // the main dialog with the program's own resources current.  FALSE: the program ends.
    BOOL InitInstance() override;

    // A scripted tour started with the main dialog (demonstrations and end-to-end tests).
    std::string m_tour;
};

// The program: options, then the application.  Returns the exit code.
int RunTestProgram(int argc, char** argv);
