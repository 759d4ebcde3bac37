// The two dialog-running operations of the PFT device in a build without the user interface:
// the device side runs as usual, but there is no dialog to show, so both report failure.
// The library with the user interface replaces this file by the control panel's own.
#include "brevan/orvikpft.h"

#include "library.h"

bool COrvikPFT::ExecControlPanel(CWnd*)
{
    brevan::LibraryResources scope;
    if (!PrepareControlPanel()) return false;
    EndTest();
    ClosePort();
    return false;
}

bool COrvikPFT::ExecFlowmeterCalibration(unsigned int)
{
    brevan::LibraryResources scope;
    if (!ExecuteTest(4)) return false;
    ClosePort();
    return false;
}
