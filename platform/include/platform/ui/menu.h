// Menus: the system menu of a dialog, pop-up menus and (later) host-window menus.  A menu is
// data (items with ids, texts and states); it is shown with Qt when tracked or attached.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/wnd.h"

enum : UINT
{
    MF_STRING = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000, MF_BYCOMMAND = 0x0000,
    MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
    MF_BYPOSITION = 0x0400, MF_SEPARATOR = 0x0800,
};
enum : UINT { TPM_LEFTALIGN = 0x0000, TPM_RETURNCMD = 0x0100 };

class PLATFORM_GUI_EXPORT CMenu
{
public:
    struct Item
    {
        UINT flags = MF_STRING;
        UINT id = 0;
        CString text;
        std::shared_ptr<CMenu> popup;   // MF_POPUP
        bool separator() const { return flags & MF_SEPARATOR; }
    };

    CMenu();
    ~CMenu();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    // id is the command; with MF_POPUP, a menu whose copy becomes the submenu (pass it
    // through AppendPopup for a shared one).
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr);
    BOOL AppendPopup(const wchar_t* text, std::shared_ptr<CMenu> popup, UINT flags = 0);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr);
    BOOL RemoveMenu(UINT position, UINT flags);
    BOOL DeleteMenu(UINT position, UINT flags) { return RemoveMenu(position, flags); }
    UINT CheckMenuItem(UINT item, UINT check);          // previous state, or -1
    UINT EnableMenuItem(UINT item, UINT enable);        // previous state, or -1
    UINT GetMenuState(UINT item, UINT flags) const;     // -1 when missing
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;             // -1 for a pop-up or past the end
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr);

    // Shows the menu at screen x, y.  The chosen command goes to `owner` as WM_COMMAND (or
    // WM_SYSCOMMAND for a system menu); with TPM_RETURNCMD it is returned instead.  0 when
    // nothing was chosen.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const CRect* unused = nullptr);

    const std::vector<Item>& items() const { return m_items; }
    bool isSystemMenu() const { return m_system; }
    void setSystemMenu(bool on) { m_system = on; }

private:
    Item* find(UINT item, UINT flags);
    const Item* find(UINT item, UINT flags) const;
    std::vector<Item> m_items;
    bool m_created = false;
    bool m_system = false;
};
