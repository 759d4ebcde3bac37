// The calibration menu's process-wide state: the menu on the calibrating window, the menu that
// window had before, and the lock that disables the menu's submenus while a command runs.
#pragma once

#include "brevan/brevan_api.h"
#include "platform/ui/hostwnd.h"

namespace brevan {

struct CalibMenuState
{
    HMENU menu = nullptr;       // the calibration menu; null while none is shown
    HMENU previous = nullptr;   // the host window's menu before it; null when it had none
    int locks = 0;              // menu lock depth
};

// The one state of the process (user-interface thread only).
BREVAN_TESTING CalibMenuState& CalibMenu();

// Held while a calibration command runs.  The outermost lock disables the top-level items of
// the calibration menu, by position from 0 on while the item opens a submenu ("&File" and
// "&Calibration", not "&Help"), and enables them again when it goes.
class BREVAN_TESTING CalibMenuLock
{
public:
    CalibMenuLock();
    ~CalibMenuLock();
    CalibMenuLock(const CalibMenuLock&) = delete;
    CalibMenuLock& operator=(const CalibMenuLock&) = delete;
};

// Puts the library's calibration menu (menu resource 7001) on `window`, remembering the menu it
// had; false when the menu resource is missing or the window is gone.
BREVAN_TESTING bool ShowCalibMenu(HWND window);
// Gives `window` its previous menu back (when one is remembered) and destroys the calibration
// menu; forgets both.
BREVAN_TESTING void RestoreHostMenu(HWND window);

} // namespace brevan
