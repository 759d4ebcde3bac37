// The calibration menu's process-wide state: for each calibrating window the calibration menu
// on it and the menu it had before, and the lock that disables the menus' submenus while a
// command runs.
#pragma once

#include <map>

#include "brevan/brevan_api.h"
#include "platform/ui/hostwnd.h"

namespace brevan {

struct CalibMenuState
{
    struct Shown
    {
        HMENU menu = nullptr;       // the calibration menu
        HMENU previous = nullptr;   // the window's menu before it; null when it had none
    };
    // One entry per window: a host normally calibrates on one, and a second CCalib1632 on
    // another window never takes the first one's menus.
    std::map<HWND, Shown> windows;
    int locks = 0;                  // menu lock depth
};

// The one state of the process (user-interface thread only).
BREVAN_TESTING CalibMenuState& CalibMenu();
// The calibration menu on `window`; null when it shows none.
BREVAN_TESTING HMENU CalibMenuOf(HWND window);

// Held while a calibration command runs.  The outermost lock disables the top-level items of
// the calibration menus, by position from 0 on while the item opens a submenu ("&File" and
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
// Gives `window` its previous menu back (when one is remembered) and destroys its calibration
// menu; forgets both.
BREVAN_TESTING void RestoreHostMenu(HWND window);

} // namespace brevan
