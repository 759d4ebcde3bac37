// The dialog-running operations of the PFT device in a build without the user interface: the
// device side runs as usual, but there is no dialog to show, so they report failure.  With the
// user interface, the dialogs' sources define them (BREVAN_PANEL_DIALOG).
#include "brevan/orvikpft.h"

#include "library.h"

#ifndef BREVAN_PANEL_DIALOG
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
#endif
