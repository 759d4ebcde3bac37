// Menus as data, shown with QMenu when tracked.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "ui_p.h"

using namespace tellan::ui::detail;

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

BOOL CMenu::CreateMenu()
{
    m_items.clear();
    m_created = true;
    return TRUE;
}

BOOL CMenu::CreatePopupMenu()
{
    return CreateMenu();
}

BOOL CMenu::DestroyMenu()
{
    const bool was = m_created;
    m_items.clear();
    m_created = false;
    return was;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const wchar_t* text)
{
    return InsertMenu(UINT(-1), flags | MF_BYPOSITION, id, text);
}

BOOL CMenu::AppendPopup(const wchar_t* text, std::shared_ptr<CMenu> popup, UINT flags)
{
    if (!popup) return FALSE;
    Item item;
    item.flags = flags | MF_POPUP;
    item.text = text ? text : L"";
    item.popup = std::move(popup);
    m_items.push_back(std::move(item));
    m_created = true;
    return TRUE;
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, const wchar_t* text)
{
    Item item;
    item.flags = flags & ~MF_BYPOSITION;
    item.id = (flags & (MF_SEPARATOR | MF_POPUP)) ? 0 : UINT(id);
    item.text = (flags & MF_SEPARATOR) ? CString() : CString(text ? text : L"");
    if (flags & MF_POPUP) item.popup = std::make_shared<CMenu>();
    size_t at = m_items.size();
    if (position != UINT(-1)) {
        if (flags & MF_BYPOSITION) at = std::min<size_t>(position, m_items.size());
        else
            for (size_t i = 0; i < m_items.size(); ++i)
                if (!m_items[i].separator() && !m_items[i].popup && m_items[i].id == position) { at = i; break; }
    }
    m_items.insert(m_items.begin() + std::ptrdiff_t(at), std::move(item));
    m_created = true;
    return TRUE;
}

CMenu::Item* CMenu::find(UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION) return item < m_items.size() ? &m_items[item] : nullptr;
    for (auto& i : m_items) {
        if (!i.separator() && !i.popup && i.id == item) return &i;
        if (i.popup)
            if (Item* inner = i.popup->find(item, flags)) return inner;
    }
    return nullptr;
}

const CMenu::Item* CMenu::find(UINT item, UINT flags) const
{
    return const_cast<CMenu*>(this)->find(item, flags);
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags)
{
    Item* i = find(position, flags);
    if (!i) return FALSE;
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (&*it == i) { m_items.erase(it); return TRUE; }
    // In a submenu.
    for (auto& outer : m_items)
        if (outer.popup && outer.popup->RemoveMenu(position, flags)) return TRUE;
    return FALSE;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check)
{
    Item* i = find(item, check);
    if (!i) return UINT(-1);
    const UINT previous = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable)
{
    Item* i = find(item, enable);
    if (!i) return UINT(-1);
    const UINT previous = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    const Item* i = find(item, flags);
    if (!i) return UINT(-1);
    if (i->popup) return (UINT(i->popup->GetMenuItemCount()) << 8) | (i->flags & 0xFF);
    return i->flags & ~MF_BYPOSITION;
}

int CMenu::GetMenuItemCount() const
{
    return m_created ? int(m_items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int position) const
{
    if (position < 0 || size_t(position) >= m_items.size() || m_items[size_t(position)].popup) return UINT(-1);
    return m_items[size_t(position)].id;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    const Item* i = find(item, flags);
    text = i ? i->text : CString();
    return text.GetLength();
}

CMenu* CMenu::GetSubMenu(int position) const
{
    if (position < 0 || size_t(position) >= m_items.size()) return nullptr;
    return m_items[size_t(position)].popup.get();
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, const wchar_t* text)
{
    Item* i = find(position, flags);
    if (!i) return FALSE;
    i->flags = flags & ~MF_BYPOSITION;
    i->id = UINT(id);
    i->text = text ? text : L"";
    return TRUE;
}

namespace {
void fill(QMenu& menu, const CMenu& source)
{
    for (const auto& item : source.items()) {
        if (item.separator()) { menu.addSeparator(); continue; }
        // "&Close\tAlt+F4": the text and its shortcut's description.
        QString text = toQ(item.text);
        const int tab = text.indexOf(QLatin1Char('\t'));
        QString hint;
        if (tab >= 0) { hint = text.mid(tab + 1); text = text.left(tab); }
        if (item.popup) {
            QMenu* sub = menu.addMenu(text);
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            fill(*sub, *item.popup);
            continue;
        }
        QAction* a = menu.addAction(text);
        if (!hint.isEmpty()) a->setShortcut(QKeySequence(hint));
        a->setData(item.id);
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) { a->setCheckable(true); a->setChecked(true); }
    }
}
} // namespace

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const CRect*)
{
    QMenu menu(owner ? owner->widget() : nullptr);
    fill(menu, *this);
    QAction* chosen = menu.exec(QPoint(x, y));
    if (!chosen) return 0;
    const UINT id = chosen->data().toUInt();
    if (flags & TPM_RETURNCMD) return BOOL(id);
    if (owner && owner->m_hWnd) {
        if (m_system) owner->SendMessage(WM_SYSCOMMAND, id, 0);
        else owner->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
    }
    return TRUE;
}
