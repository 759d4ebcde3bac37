// Until the service password and initialization dialogs exist, Initialization does nothing: no
// dialog, no message, nothing sent, the records untouched.  Their sources replace this file.
#include "tsidlg/initialization.h"

namespace tellan::tsidlg {

bool RunDeviceInitialization(tsi::CTsiSession&, CWnd*)
{
    return false;
}

} // namespace tellan::tsidlg
