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

void enableAll(bool enable)
{
    for (const auto& [window, shown] : CalibMenu().windows) enableSubmenus(shown.menu, enable);
}

} // namespace

CalibMenuState& CalibMenu()
{
    static CalibMenuState state;
    return state;
}

HMENU CalibMenuOf(HWND window)
{
    const auto& windows = CalibMenu().windows;
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.menu;
}

CalibMenuLock::CalibMenuLock()
{
    if (++CalibMenu().locks == 1) enableAll(false);
}

CalibMenuLock::~CalibMenuLock()
{
    if (--CalibMenu().locks == 0) enableAll(true);
}

bool ShowCalibMenu(HWND window)
{
    if (!tellan::ui::WidgetFromHandle(window)) return false;
    const HMENU menu = LoadMenu(brevanResModule(), IDR_CALIBRATION_MENU);
    if (!menu) return false;
    // A menu left on this window by an earlier calibration goes first, so that it never becomes
    // the "previous" one.
    RestoreHostMenu(window);
    CalibMenu().windows[window] = {menu, GetMenu(window)};
    SetMenu(window, menu);
    return true;
}

void RestoreHostMenu(HWND window)
{
    auto& windows = CalibMenu().windows;
    const auto it = windows.find(window);
    if (it == windows.end()) return;
    const CalibMenuState::Shown shown = it->second;
    windows.erase(it);
    if (shown.previous) SetMenu(window, shown.previous);
    if (shown.menu) DestroyMenu(shown.menu);
}

} // namespace brevan
