// The way from the system information dialog into device initialization: the service password
// dialog, the initialization dialog and the records sent back over the dialog's connection.
#pragma once

#include "tsi/session.h"

class CWnd;

namespace tellan::tsidlg {

// Runs device initialization on the session's records and connection, with owner as the parent
// of its dialogs.  True when the device took both records: the system information dialog then
// closes as if Close had been pressed.  False when it was cancelled or refused (its messages
// shown) and the records keep what the user entered.
//
// Until the password and initialization dialogs exist, this does nothing and returns false.
bool RunDeviceInitialization(tsi::CTsiSession& session, CWnd* owner);

} // namespace tellan::tsidlg
