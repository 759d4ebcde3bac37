// Host windows: menus on a window (a menu bar), menu resources, and the window operations that a
// library working on a host program's window needs (last active popup, bringing it forward).
//
// Host windows
//   A host window is any widget made a window of ours: a CWnd/CDialog of the layer, or a host
//   program's own widget registered with CWnd::Attach (usually a QMainWindow).  Its HWND is that
//   object's m_hWnd and resolves through the one registry of wnd.h (WindowFromHandle,
//   WidgetFromHandle), as G_Chart::Draw(HWND) resolves its window.  A handle that is not a live
//   window of ours makes every call below fail (FALSE, null) and touch nothing.
//
// Menus
//   An HMENU names one menu of this layer: CMenu data (menu.h) owned by a process-wide table of
//   menus.  Like window handles, menu handles are opaque numbers, never reused; a destroyed or
//   unknown handle resolves to nothing.  A menu stays alive until DestroyMenu, also while a
//   window shows it and after the window is gone (as on Windows, SetMenu never destroys the menu
//   it replaces).  Destroying a menu that a window shows removes it from that window.
//
//   SetMenu shows the menu as the window's menu bar: on a QMainWindow its menu bar; on another
//   widget at the top of its layout (QLayout::setMenuBar), or, without a layout, as a bar laid
//   over the top of the widget.  Top-level items that have a submenu open it; a top-level item
//   without one is a command.  Choosing a command posts WM_COMMAND (the command id, code 0, no
//   control) to the window, so it is handled once the menu has closed.  Changes made through
//   EnableMenuItem show at once; changes made on the CMenu data (MenuFromHandle) show after
//   DrawMenuBar.
//
// Menu resources
//   Menu files ("*.menu", UTF-8) are compiled into the deliverable that owns them as Qt
//   resources under ":/tellan/menus/<module>/" (qt_add_resources with PREFIX
//   "/tellan/menus/<module>"), <module> being the module's name (ResModule::name: "Brevan").
//   One item per line; blank lines and lines starting with ';' or '#' are ignored, and ';'
//   outside a text starts a comment:
//
//       [menu 7001]                 ; a menu and its id
//       popup "&File"               ; an item that opens a submenu, up to its "end"
//           item 32776 "Results"    ; a command: id and text
//           separator
//           item 32778 "&Exit"  grayed
//       end
//       item 32777 "&Help"          ; a top-level command
//
//   Texts are double-quoted with \" \\ \t escapes; '&' marks a mnemonic, a tab separates the
//   text from a shortcut ("&Open\tCtrl+O").  Item styles: grayed, disabled, checked.  Popups nest.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

struct HMENU__;
using HMENU = HMENU__*;

namespace tellan::ui {

// The menu data behind a handle; null when the handle is not a live menu.
PLATFORM_GUI_EXPORT CMenu* MenuFromHandle(HMENU menu);
// Live menus (for tests and diagnostics).
PLATFORM_GUI_EXPORT std::size_t LiveMenuCount();

// Registers a menu file's text as module `module`'s (the compiled-in files do this themselves).
PLATFORM_GUI_EXPORT void RegisterMenuText(const char* module, const char* fileName, const char* text);
// Every load error of the menu files so far, as "file:line: message" (tests check that the
// shipped files have none).
PLATFORM_GUI_EXPORT std::vector<std::string> MenuResourceErrors();

// Chooses command `id` of the window's menu as a user would (a tour or a test): false when the
// window shows no menu, the menu has no such command, or the command or its submenu is disabled.
PLATFORM_GUI_EXPORT bool ChooseMenuCommand(HWND window, UINT id);

} // namespace tellan::ui

// A new empty menu bar or pop-up menu.
PLATFORM_GUI_EXPORT HMENU CreateMenu();
PLATFORM_GUI_EXPORT HMENU CreatePopupMenu();
// A fresh copy of menu `id` of the module's menu resources (null module: the current resource
// module's, then any module's); null when there is none.  The caller destroys it.
PLATFORM_GUI_EXPORT HMENU LoadMenu(HINSTANCE module, UINT id);
PLATFORM_GUI_EXPORT BOOL DestroyMenu(HMENU menu);
PLATFORM_GUI_EXPORT BOOL IsMenu(HMENU menu);

// Makes `menu` the window's menu (null: none).  The menu it replaces stays alive.
PLATFORM_GUI_EXPORT BOOL SetMenu(HWND window, HMENU menu);
// The window's menu; null when it has none.
PLATFORM_GUI_EXPORT HMENU GetMenu(HWND window);
// Shows the window's menu as its data is now.
PLATFORM_GUI_EXPORT BOOL DrawMenuBar(HWND window);

// As CMenu's members, on a menu by handle (item by command id, or by position with
// MF_BYPOSITION); -1 when the menu or the item is missing.  GetMenuState of an item with a
// submenu holds MF_POPUP.
PLATFORM_GUI_EXPORT UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
PLATFORM_GUI_EXPORT UINT GetMenuState(HMENU menu, UINT item, UINT flags);
PLATFORM_GUI_EXPORT int GetMenuItemCount(HMENU menu);

// The window's owned pop-up window (a dialog whose owner chain leads to it) that was active
// last: the active window when it is one of them, else the top modal one, else the one made
// last; the window itself when it owns none that is visible.  Null for a handle that is no
// window of ours.
PLATFORM_GUI_EXPORT HWND GetLastActivePopup(HWND window);
// Raises the window and, for a top-level window, activates it.
PLATFORM_GUI_EXPORT BOOL BringWindowToTop(HWND window);
