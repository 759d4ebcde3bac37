// Initialization (button 1004): the service password, then the initialization dialog and the
// records sent; true when the device stored them, which closes the system information dialog.
#include "tsidlg/initialization.h"

#include "initdlg/init_dialogs.h"

namespace tellan::tsidlg {

bool RunDeviceInitialization(tsi::CTsiSession& session, CWnd* owner)
{
    return tsi::RunInitialization(session, owner) == tsi::InitOutcome::Completed;
}

} // namespace tellan::tsidlg
