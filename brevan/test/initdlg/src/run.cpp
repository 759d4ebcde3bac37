#include "initdlg/init_dialogs.h"
#include "platform/multires.h"
#include "test_strings.h"

namespace tellan::tsi {

InitOutcome RunInitialization(CTsiSession& session, CWnd* parent)
{
    // The templates are the device manager's: its ids win over another module's.
    CMultiResHelper res(RES_MODULE, testResModule());
    return OnInitialization(session, {[parent] {
                                          CDlgPassword dlg(parent);
                                          return dlg.DoModal() == IDOK;
                                      },
                                      [parent](SystemInfo& system, MachineInfo& machine) {
                                          CDlgInitialization dlg(&system, &machine, parent);
                                          return dlg.DoModal() == IDOK;
                                      }});
}

} // namespace tellan::tsi
