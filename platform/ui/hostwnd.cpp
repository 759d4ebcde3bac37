// Menus on host windows: the table of menu handles, the menu bars that show them, the compiled-in
// menu resources, and the last active popup of a window.
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/diag.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/ui/hostwnd.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace {

// Keeps menu data apart from the Qt bars that display it. One table maps handles to CMenu objects;
// another records, for each window, the menu it shows and the bar it is shown in. State changes go
// to the CMenu first, then refresh() updates the bar's actions in place or builds a new bar when
// the structure differs. LoadMenu() hands out a copy of a menu parsed from menu text, which is
// gathered on first use and parsed again after RegisterMenuText(). An action chosen by the user
// returns to its window as a posted WM_COMMAND.
std::uintptr_t key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

// ---- menu handles

struct Menus
{
    std::unordered_map<std::uintptr_t, std::unique_ptr<CMenu>> byHandle;
    // Above the window handles' start, so that a menu handle is never mistaken for a window's in
    // a dump; never reused.
    std::uintptr_t next = 0x40000000;
};

Menus& menus()
{
    static Menus* m = new Menus;   // outlives every window, also at exit
    return *m;
}

// Takes ownership and gives out the next handle: 0x40000000, then 0x40000001 and so on. The handle
// is a table key, not an address, so it must be looked up through MenuFromHandle() and never
// dereferenced.
HMENU adopt(std::unique_ptr<CMenu> menu)
{
    auto& m = menus();
    const std::uintptr_t k = m.next++;
    m.byHandle.emplace(k, std::move(menu));
    return reinterpret_cast<HMENU>(k);
}

// A deep copy: CMenu's submenus are shared pointers, and each loaded menu must be a menu of its own.
std::unique_ptr<CMenu> clone(const CMenu& source)
{
    auto copy = std::make_unique<CMenu>();
    copy->CreateMenu();
    for (const auto& item : source.items()) {
        if (item.popup) copy->AppendPopup(item.text.c_str(), std::shared_ptr<CMenu>(clone(*item.popup)), item.flags & ~MF_POPUP);
        else copy->AppendMenu(item.flags, item.id, item.text.c_str());
    }
    return copy;
}

// ---- menu bars on windows

// A window's menu bar.  Laid over a widget without a layout, it follows the widget's width.
class HostMenuBar final : public QMenuBar
{
public:
    // A native bar would be moved out of the window on platforms with a global menu bar.
    explicit HostMenuBar(QWidget* parent = nullptr) : QMenuBar(parent) { setNativeMenuBar(false); }

    void floatOver(QWidget* host)
    {
        m_host = host;
        setParent(host);
        // The bar is no part of a layout here, so watching the host's resize events is what keeps
        // its width right. raise() then puts it above children the host already has.
        host->installEventFilter(this);
        follow();
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize) follow();
        return QMenuBar::eventFilter(watched, event);
    }

private:
    void follow()
    {
        if (m_host) setGeometry(0, 0, m_host->width(), sizeHint().height());
    }
    QPointer<QWidget> m_host;
};

// What one window shows. The bar belongs to Qt and may be deleted with its host, which turns the
// QPointer null; refresh() then builds another.
struct Shown
{
    HMENU menu = nullptr;
    QPointer<HostMenuBar> bar;
};

// References to entries stay valid while others are added, as unordered_map does not move its
// elements; erasing an entry ends its own.
std::unordered_map<std::uintptr_t, Shown>& shown()
{
    static auto* s = new std::unordered_map<std::uintptr_t, Shown>;
    return *s;
}

// The entry of a live window; entries of windows that went are dropped on the way.
Shown* shownOf(HWND window)
{
    auto& s = shown();
    auto it = s.find(key(window));
    if (it == s.end()) return nullptr;
    if (!WidgetFromHandle(window)) {
        s.erase(it);
        return nullptr;
    }
    return &it->second;
}

bool disabled(UINT flags) { return flags & (MF_GRAYED | MF_DISABLED); }

// "Open\tCtrl+O" becomes "Open" and "Ctrl+O", split at the first tab. Without a tab the shortcut
// is empty.
void splitText(const CString& text, QString& shownText, QString& shortcut)
{
    shownText = toQ(text);
    shortcut.clear();
    if (const int tab = shownText.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = shownText.mid(tab + 1);
        shownText = shownText.left(tab);
    }
}

// Adds an action for each item, in the same order, and recurses into popups; sync() relies on that
// order. Submenus and actions are children of the container, so they go when the bar is deleted.
void fill(QWidget* container, const CMenu& source, HWND window)
{
    for (const auto& item : source.items()) {
        if (item.separator()) {
            auto* s = new QAction(container);
            s->setSeparator(true);
            container->addAction(s);
            continue;
        }
        QString text, shortcut;
        splitText(item.text, text, shortcut);
        if (item.popup) {
            auto* sub = new QMenu(text, container);
            sub->menuAction()->setEnabled(!disabled(item.flags));
            fill(sub, *item.popup, window);
            container->addAction(sub->menuAction());
            continue;
        }
        auto* a = new QAction(text, container);
        if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
        a->setData(item.id);
        a->setEnabled(!disabled(item.flags));
        // An unchecked item is not made checkable, since Qt would toggle its mark by itself when
        // it is chosen.
        a->setCheckable(item.flags & MF_CHECKED);
        a->setChecked(item.flags & MF_CHECKED);
        // Posted, as Windows sends the command once the menu has closed.
        QObject::connect(a, &QAction::triggered, a, [a, window] {
            ::PostMessage(window, WM_COMMAND, MAKEWPARAM(WORD(a->data().toUInt()), 0), 0);
        });
        container->addAction(a);
    }
}

// Brings the actions in line with the data; false when the structure differs (a new bar is due).
bool sync(QWidget* container, const CMenu& source)
{
    const QList<QAction*> actions = container->actions();
    const auto& items = source.items();
    // Items and actions are matched by position, so an added or removed item already shows in the
    // count.
    if (size_t(actions.size()) != items.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        QAction* a = actions[qsizetype(i)];
        // A separator or popup in another place than before also calls for a new bar. Changed
        // text, state or id alone is updated in place.
        if (item.separator() != a->isSeparator() || bool(item.popup) != bool(a->menu())) return false;
        if (item.separator()) continue;
        QString text, shortcut;
        splitText(item.text, text, shortcut);
        a->setText(text);
        a->setEnabled(!disabled(item.flags));
        if (item.popup) {
            // The levels above may be half updated by now. That does no harm, as refresh() answers
            // false by replacing the whole bar.
            if (!sync(a->menu(), *item.popup)) return false;
            continue;
        }
        a->setData(item.id);
        a->setCheckable(item.flags & MF_CHECKED);
        a->setChecked(item.flags & MF_CHECKED);
    }
    return true;
}

// Detaches the bar in the way it was installed: as the main window's menu widget, as the layout's
// menu bar, or simply as a floating child. A null bar is ignored.
void removeBar(QWidget* host, HostMenuBar* bar)
{
    if (!bar) return;
    if (auto* main = qobject_cast<QMainWindow*>(host); main && main->menuWidget() == bar) {
        main->setMenuWidget(nullptr);   // hides it and deletes it later
        return;
    }
    if (host && host->layout() && host->layout()->menuBar() == bar) host->layout()->setMenuBar(nullptr);
    bar->hide();
    // Later: a bar may be on the stack of its own signal.
    bar->deleteLater();
}

// Builds a new bar and places it according to the host: a main window takes it as menu widget, a
// layout as its menu bar, and a plain widget has it laid on top. Without a live host or menu the
// entry stays unchanged.
void installBar(HWND window, Shown& entry)
{
    QWidget* host = WidgetFromHandle(window);
    CMenu* menu = MenuFromHandle(entry.menu);
    if (!host || !menu) return;
    auto* bar = new HostMenuBar;
    fill(bar, *menu, window);
    HostMenuBar* old = entry.bar.data();
    if (auto* main = qobject_cast<QMainWindow*>(host)) {
        main->setMenuWidget(bar);   // the one it had goes
        bar->show();                // a child added to a shown window stays hidden otherwise
        old = nullptr;
    } else if (host->layout()) {
        // The old bar goes before the new one is set; afterwards the layout would no longer name
        // it as its bar, and removeBar() could not tell that it came from there.
        removeBar(host, old);
        old = nullptr;
        bar->setParent(host);
        host->layout()->setMenuBar(bar);
        bar->show();
    } else {
        bar->floatOver(host);
    }
    // Only a floating bar is still left to remove here; the other two branches have set old to
    // null.
    removeBar(host, old);
    entry.bar = bar;
}

void refresh(HWND window, Shown& entry)
{
    CMenu* menu = MenuFromHandle(entry.menu);
    if (!menu) return;
    if (!entry.bar || !sync(entry.bar, *menu)) installBar(window, entry);
}

void refreshAll(HMENU menu)
{
    // The windows are collected first, because shownOf() may erase an entry and would upset the
    // loop over the table.
    std::vector<HWND> windows;
    for (const auto& [w, entry] : shown())
        if (entry.menu == menu) windows.push_back(reinterpret_cast<HWND>(w));
    for (HWND w : windows)
        if (Shown* e = shownOf(w)) refresh(w, *e);
}

// ---- menu resources

struct Token
{
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted texts; ';' outside quotes starts a comment. The line: item
// 101 "Open\tCtrl+O" grayed ; note gives four tokens, with the escape \t turned into a tab. On
// false, error says why and the tokens read so far remain in out.
bool tokenize(const std::string& line, std::vector<Token>& out, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == ';') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '"') { closed = true; break; }
                if (ch == '\\' && i < line.size()) {
                    const char e = line[i++];
                    if (e == 't') ch = '\t';
                    else if (e == '"' || e == '\\') ch = e;
                    else { error = std::string("unknown escape \\") + e; return false; }
                }
                t.text += ch;
            }
            if (!closed) { error = "unterminated text"; return false; }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"' && line[i] != ';') t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

bool toId(const std::string& s, UINT& v)
{
    // At most ten digits are let through, so stoull() cannot overflow. "00042" gives 42, while "0"
    // and "65536" are refused below.
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long x = std::stoull(s);
    if (x == 0 || x > 0xFFFF) return false;   // a command id is a 16-bit word of WM_COMMAND
    v = UINT(x);
    return true;
}

struct MenuFile
{
    std::map<UINT, std::unique_ptr<CMenu>> menus;
    std::vector<std::string> errors;
};

// A bad line is reported as file:line: message and skipped, and parsing goes on, so one pass lists
// the errors of the whole text and keeps the menus that could be read.
MenuFile parseMenus(const std::string& text, const std::string& fileName)
{
    MenuFile file;
    // Plain pointers into menus owned elsewhere: the first by file.menus, the inner ones by the
    // popup items of their parents. Empty means no section is open.
    std::vector<CMenu*> open;   // the menu being filled, innermost last
    int lineNo = 0;
    auto fail = [&](const std::string& message) { file.errors.push_back(fileName + ":" + std::to_string(lineNo) + ": " + message); };
    // A section has no end line of its own; the next '[' or the end of the text closes it. More
    // than one open menu means a popup was not ended, reported once however many are open.
    auto closeMenu = [&] {
        if (open.size() > 1) fail("a popup lacks its end");
        open.clear();
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
        std::vector<Token> t;
        std::string error;
        if (line[first] == '[') {
            closeMenu();
            const size_t close = line.find(']', first);
            UINT id = 0;
            // "[menu 101]" yields the two tokens menu and 101. After a refused or repeated header
            // no menu is open, so the lines under it are reported as outside a section until the
            // next valid header.
            if (close == std::string::npos || !tokenize(line.substr(first + 1, close - first - 1), t, error) || t.size() != 2 ||
                t[0].text != "menu" || !toId(t[1].text, id))
            {
                fail("a section is [menu ID]");
                continue;
            }
            if (file.menus.count(id)) { fail("menu " + std::to_string(id) + " is defined twice"); continue; }
            auto menu = std::make_unique<CMenu>();
            menu->CreateMenu();
            open.push_back(menu.get());
            file.menus.emplace(id, std::move(menu));
            continue;
        }
        if (!tokenize(line, t, error)) { fail(error); continue; }
        if (open.empty()) { fail("line outside a [menu] section"); continue; }
        CMenu* into = open.back();
        const std::string& kind = t[0].text;
        UINT flags = MF_STRING;
        // Reads the tokens from the given index as styles and adds their bits to flags: after an
        // item's text, "grayed checked" gives MF_GRAYED | MF_CHECKED. The first token that is no
        // style rejects the whole line.
        auto styles = [&](size_t from) {
            for (size_t i = from; i < t.size(); ++i) {
                if (t[i].quoted) { fail("a text where a style belongs"); return false; }
                if (t[i].text == "grayed") flags |= MF_GRAYED;
                else if (t[i].text == "disabled") flags |= MF_DISABLED;
                else if (t[i].text == "checked") flags |= MF_CHECKED;
                else { fail("unknown item style '" + t[i].text + "'"); return false; }
            }
            return true;
        };
        if (kind == "item") {
            UINT id = 0;
            // The count is tested first, since the later tests read t[1] and t[2].
            if (t.size() < 3 || t[0].quoted || !toId(t[1].text, id) || !t[2].quoted) { fail("an item is: item ID \"TEXT\" [STYLES]"); continue; }
            if (!styles(3)) continue;
            into->AppendMenu(flags, id, FromUtf8(t[2].text).c_str());
        } else if (kind == "popup") {
            if (t.size() < 2 || !t[1].quoted) { fail("a popup is: popup \"TEXT\" [STYLES]"); continue; }
            if (!styles(2)) continue;
            auto sub = std::make_shared<CMenu>();
            sub->CreatePopupMenu();
            into->AppendPopup(FromUtf8(t[1].text).c_str(), sub, flags);
            // The lines that follow fill this popup until its end line. The parent's item keeps it
            // alive after sub goes out of scope.
            open.push_back(sub.get());
        } else if (kind == "separator") {
            if (t.size() != 1) { fail("a separator stands alone"); continue; }
            into->AppendMenu(MF_SEPARATOR);
        } else if (kind == "end") {
            // The outermost entry is the section's own menu, which an end line may not close;
            // hence at least two must be open.
            if (t.size() != 1 || open.size() < 2) { fail("an end without its popup"); continue; }
            open.pop_back();
        } else {
            fail("unknown menu line '" + kind + "'");
        }
    }
    closeMenu();
    return file;
}

struct Source
{
    std::string module, name, text;
};

// The menu texts and what was parsed from them. dirty means the sources have changed since the
// last parse; menus and errors are rebuilt as a whole.
struct Store
{
    std::vector<Source> sources;
    bool scanned = false;
    bool dirty = true;
    std::map<std::string, std::map<UINT, std::unique_ptr<CMenu>>> menus;   // by module
    std::vector<std::string> errors;
    std::set<std::string> reported;   // each error goes to the diagnostics once
};

Store& store()
{
    static Store* s = new Store;
    return *s;
}

// Gathers the compiled-in files once, then parses only if a source was added since. Each new parse
// replaces the CMenu objects, so pointers from findResource() must not be kept across one.
void parseAll(Store& s)
{
    if (!s.scanned) {
        s.scanned = true;
        QDirIterator it(QStringLiteral(":/tellan/menus"), {QStringLiteral("*.menu")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            // The module is the name of the directory that holds the file:
            // ":/tellan/menus/abc/main.menu" belongs to module "abc".
            s.sources.push_back({QFileInfo(path).dir().dirName().toStdString(), path.toStdString(), f.readAll().toStdString()});
            s.dirty = true;
        }
    }
    if (!s.dirty) return;
    s.dirty = false;
    s.menus.clear();
    s.errors.clear();
    for (const auto& src : s.sources) {
        MenuFile f = parseMenus(src.text, src.name);
        for (auto& e : f.errors) {
            // insert() tells whether the message is new. A later parse finds the same errors
            // again; they return to the list but are not raised a second time.
            if (s.reported.insert(e).second) criticalAssert(e.c_str(), "hostwnd", __LINE__);
            s.errors.push_back(e);
        }
        auto& mine = s.menus[src.module];
        for (auto& [id, menu] : f.menus) {
            // Several files may add to one module. For an id defined in two of them the source
            // added first wins, and the later menu is dropped with an error.
            if (mine.count(id)) {
                const std::string e = src.name + ": menu " + std::to_string(id) + " is defined twice in module " + src.module;
                if (s.reported.insert(e).second) criticalAssert(e.c_str(), "hostwnd", __LINE__);
                s.errors.push_back(e);
                continue;
            }
            mine.emplace(id, std::move(menu));
        }
    }
}

// A given module is searched alone, with no fallback. Without one, the current resource module
// comes first, then all modules in the order of their names; the first menu with the id is taken.
const CMenu* findResource(HINSTANCE module, UINT id)
{
    auto& s = store();
    parseAll(s);
    auto in = [&](const std::string& name) -> const CMenu* {
        auto m = s.menus.find(name);
        if (m == s.menus.end()) return nullptr;
        auto it = m->second.find(id);
        return it == m->second.end() ? nullptr : it->second.get();
    };
    if (module) return in(module->name ? module->name : "");
    if (HINSTANCE current = CurrentResModule(); current && current->name)
        if (const CMenu* m = in(current->name)) return m;
    for (const auto& [name, list] : s.menus)
        if (auto it = list.find(id); it != list.end()) return it->second.get();
    return nullptr;
}

// Searches depth first and passes over disabled popups, whose items a user could not reach. A
// disabled item itself can be returned, so the caller has to test it.
QAction* findCommand(QWidget* container, UINT id)
{
    for (QAction* a : container->actions()) {
        if (a->isSeparator()) continue;
        if (QMenu* sub = a->menu()) {
            if (!a->isEnabled()) continue;
            if (QAction* inner = findCommand(sub, id)) return inner;
            continue;
        }
        if (a->data().isValid() && a->data().toUInt() == id) return a;
    }
    return nullptr;
}

} // namespace

namespace tellan::ui {

CMenu* MenuFromHandle(HMENU menu)
{
    auto& m = menus();
    auto it = m.byHandle.find(key(menu));
    return it == m.byHandle.end() ? nullptr : it->second.get();
}

std::size_t LiveMenuCount()
{
    return menus().byHandle.size();
}

// Only stores the text; it is parsed at the next LoadMenu() or MenuResourceErrors(). Null
// arguments count as empty strings.
void RegisterMenuText(const char* module, const char* fileName, const char* text)
{
    auto& s = store();
    s.sources.push_back({module ? module : "", fileName ? fileName : "", text ? text : ""});
    s.dirty = true;
}

// Parses first if needed, so errors in texts just registered are included.
std::vector<std::string> MenuResourceErrors()
{
    auto& s = store();
    parseAll(s);
    return s.errors;
}

// Acts as a user's choice in the bar of the window. True means the action was triggered; its
// WM_COMMAND is posted, so the window handles it later, from the message loop.
bool ChooseMenuCommand(HWND window, UINT id)
{
    Shown* entry = shownOf(window);
    if (!entry || !entry->bar || !MenuFromHandle(entry->menu)) return false;
    QAction* a = findCommand(entry->bar, id);
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

} // namespace tellan::ui

HMENU CreateMenu()
{
    auto menu = std::make_unique<CMenu>();
    menu->CreateMenu();
    return adopt(std::move(menu));
}

HMENU CreatePopupMenu()
{
    auto menu = std::make_unique<CMenu>();
    menu->CreatePopupMenu();
    return adopt(std::move(menu));
}

// The caller gets a copy of its own: changing or destroying it touches neither the resource nor
// other loaded copies. Null when no such menu is found.
HMENU LoadMenu(HINSTANCE module, UINT id)
{
    const CMenu* resource = findResource(module, id);
    return resource ? adopt(clone(*resource)) : nullptr;
}

// Bars showing the menu are taken down before the menu itself is erased. FALSE for an unknown
// handle, so a second call with the same one changes nothing.
BOOL DestroyMenu(HMENU menu)
{
    auto& m = menus();
    auto it = m.byHandle.find(key(menu));
    if (it == m.byHandle.end()) return FALSE;
    // No window keeps showing a menu that is gone.
    auto& s = shown();
    for (auto w = s.begin(); w != s.end();) {
        if (w->second.menu == menu) {
            removeBar(WidgetFromHandle(reinterpret_cast<HWND>(w->first)), w->second.bar.data());
            // erase() returns the next entry, which keeps the loop valid.
            w = s.erase(w);
        } else {
            ++w;
        }
    }
    m.byHandle.erase(it);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    return MenuFromHandle(menu) != nullptr;
}

// Shows a menu on a window, or removes the bar when menu is null, which succeeds even if there was
// none. The window does not take over the menu; DestroyMenu() remains the caller's task.
BOOL SetMenu(HWND window, HMENU menu)
{
    if (!WidgetFromHandle(window) || (menu && !IsMenu(menu))) return FALSE;
    Shown* entry = shownOf(window);
    if (!menu) {
        if (entry) {
            removeBar(WidgetFromHandle(window), entry->bar.data());
            shown().erase(key(window));
        }
        return TRUE;
    }
    if (!entry) entry = &shown()[key(window)];
    // A fresh entry holds a null menu and so always gets its bar. Setting the menu already shown
    // does nothing; DrawMenuBar() is the call that brings its bar up to date.
    if (entry->menu != menu) {
        entry->menu = menu;
        installBar(window, *entry);
    }
    return TRUE;
}

HMENU GetMenu(HWND window)
{
    Shown* entry = shownOf(window);
    return entry && IsMenu(entry->menu) ? entry->menu : nullptr;
}

// Carries changes made directly on the CMenu over to the bar, rebuilding it only if the structure
// differs. FALSE when the window has no menu.
BOOL DrawMenuBar(HWND window)
{
    Shown* entry = shownOf(window);
    if (!entry || !IsMenu(entry->menu)) return FALSE;
    refresh(window, *entry);
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    CMenu* m = MenuFromHandle(menu);
    if (!m) return UINT(-1);
    const UINT previous = m->EnableMenuItem(item, flags);
    // -1 means the item was not found and nothing changed. Otherwise the bars that show this menu
    // as their top menu are updated at once, without a DrawMenuBar() call.
    if (previous != UINT(-1)) refreshAll(menu);
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    const CMenu* m = MenuFromHandle(menu);
    return m ? m->GetMenuState(item, flags) : UINT(-1);
}

int GetMenuItemCount(HMENU menu)
{
    const CMenu* m = MenuFromHandle(menu);
    return m ? m->GetMenuItemCount() : -1;
}

// Looks for visible top-level windows owned by this one, directly or through other windows. The
// active one is preferred, then the active modal one, then the newest; with none of them the
// window itself is returned.
HWND GetLastActivePopup(HWND window)
{
    QWidget* owner = WidgetFromHandle(window);
    if (!owner) return nullptr;
    std::vector<QWidget*> owned;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Widgets without a handle, such as Qt's own popups, cannot be returned and are left out.
        if (top == owner || !top->isVisible() || !HandleFromWidget(top)) continue;
        for (QWidget* p = top->parentWidget(); p; p = p->parentWidget())
            if (p == owner) { owned.push_back(top); break; }
    }
    if (owned.empty()) return window;
    auto ownedOne = [&](QWidget* w) { return w && std::find(owned.begin(), owned.end(), w) != owned.end(); };
    if (QWidget* active = QApplication::activeWindow(); ownedOne(active)) return HandleFromWidget(active);
    if (QWidget* modal = QApplication::activeModalWidget(); ownedOne(modal)) return HandleFromWidget(modal);
    // Handles grow: the one made last.
    QWidget* last = *std::max_element(owned.begin(), owned.end(), [](QWidget* a, QWidget* b) {
        return key(HandleFromWidget(a)) < key(HandleFromWidget(b));
    });
    return HandleFromWidget(last);
}

BOOL BringWindowToTop(HWND window)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w) return FALSE;
    w->raise();
    // Only a top-level window can be activated; a child is just raised among its siblings.
    if (w->isWindow()) w->activateWindow();
    return TRUE;
}
