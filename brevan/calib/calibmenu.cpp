// The calibration menu on the host window and its lock.
#include "calibmenu.h"

#include "brevan/calib1632.h"
#include "brevan_strings.h"

namespace brevan {
namespace {

// Top-level items that open a submenu, from position 0 on, enabled or disabled.
void enableSubmenus(HMENU menu, bool enable)
{
    for (UINT pos = 0;; ++pos) {
        const UINT state = GetMenuState(menu, pos, MF_BYPOSITION);
        if (state == UINT(-1) || !(state & MF_POPUP)) break;
        EnableMenuItem(menu, pos, MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
    }
}

} // namespace

CalibMenuState& CalibMenu()
{
    static CalibMenuState state;
    return state;
}

CalibMenuLock::CalibMenuLock()
{
    CalibMenuState& s = CalibMenu();
    if (++s.locks == 1 && s.menu) enableSubmenus(s.menu, false);
}

CalibMenuLock::~CalibMenuLock()
{
    CalibMenuState& s = CalibMenu();
    if (--s.locks == 0 && s.menu) enableSubmenus(s.menu, true);
}

bool ShowCalibMenu(HWND window)
{
    CalibMenuState& s = CalibMenu();
    if (!tellan::ui::WidgetFromHandle(window)) return false;
    const HMENU menu = LoadMenu(brevanResModule(), IDR_CALIBRATION_MENU);
    if (!menu) return false;
    // A menu left by an earlier calibration goes, so that it never becomes the "previous" one.
    if (s.menu) {
        if (GetMenu(window) == s.menu) SetMenu(window, s.previous);
        DestroyMenu(s.menu);
        s.menu = nullptr;
    }
    s.previous = GetMenu(window);
    s.menu = menu;
    SetMenu(window, menu);
    return true;
}

void RestoreHostMenu(HWND window)
{
    CalibMenuState& s = CalibMenu();
    if (s.previous) SetMenu(window, s.previous);
    if (s.menu) DestroyMenu(s.menu);
    s.menu = nullptr;
    s.previous = nullptr;
}

} // namespace brevan
