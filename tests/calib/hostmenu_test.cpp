// Menus on host windows (platform/ui/hostwnd.h): handles, the menu bar on each kind of widget,
// state changes, commands posted to the window, the menu resources and the last active popup.
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>
#include <memory>

#include <gtest/gtest.h>

#include "brevan_strings.h"
#include "platform/multires.h"
#include "platform/ui/hostwnd.h"
#include "support/gui.h"

namespace tellan::test {
namespace {

// Renders the menu bars found at any depth below the host as text, one string per top-level entry,
// so that a test can compare a whole bar at once. A disabled entry gets " (off)", and a popup
// lists its entries in brackets, each ended by a semicolon, with "-" for a separator: the sample
// menu gives "&File [&Open;-;&Quit;]" and "&Help".
std::vector<std::string> barOf(const QWidget* host)
{
    std::vector<std::string> out;
    const auto bars = host->findChildren<QMenuBar*>();
    for (QMenuBar* bar : bars) {
        // Visibility is asked relative to the host, so a bar counts even while the host itself is
        // not on screen; a bar hidden on its own account is left out.
        if (!bar->isVisibleTo(host)) continue;
        for (QAction* a : bar->actions()) {
            std::string t = a->text().toStdString();
            if (!a->isEnabled()) t += " (off)";
            if (QMenu* sub = a->menu()) {
                t += " [";
                // Goes one level deep: a popup inside this popup would show by its own text alone.
                for (QAction* s : sub->actions()) t += (s->isSeparator() ? std::string("-") : s->text().toStdString() + (s->isEnabled() ? "" : " (off)")) + ";";
                t += "]";
            }
            out.push_back(t);
        }
    }
    return out;
}

// The caller must end the returned menu with DestroyMenu. The tests rely on its layout: position 0
// is a popup holding commands 10 and 11, position 1 is the plain command 12. The shortcut after
// the tab does not appear in what barOf returns.
HMENU sample()
{
    const HMENU menu = CreateMenu();
    CMenu* m = ui::MenuFromHandle(menu);
    auto file = std::make_shared<CMenu>();
    file->CreatePopupMenu();
    file->AppendMenu(MF_STRING, 10, L"&Open\tCtrl+O");
    file->AppendMenu(MF_SEPARATOR);
    file->AppendMenu(MF_STRING, 11, L"&Quit");
    m->AppendPopup(L"&File", file);
    m->AppendMenu(MF_STRING, 12, L"&Help");
    return menu;
}

// Three kinds of host windows: a main window, a widget with a layout, a bare widget.
struct Host
{
    // The message handler captures this, so a Host has to stay where it was built.
    explicit Host(int kind)
    {
        if (kind == 0) widget = std::make_unique<QMainWindow>();
        else widget = std::make_unique<QWidget>();
        // The widget passed as parent owns the layout and deletes it.
        if (kind == 1) new QVBoxLayout(widget.get());
        widget->resize(300, 200);
        wnd.Attach(widget.get());
        widget->show();
        wnd.onMessage(WM_COMMAND, [this](WPARAM w, LPARAM) {
            commands.push_back(LOWORD(w));
            return LRESULT(0);
        });
    }
    // Declared before wnd so that it is destroyed after it: members go in reverse order, and the
    // CWnd is gone before the widget it was attached to.
    std::unique_ptr<QWidget> widget;
    CWnd wnd;
    std::vector<UINT> commands;
};

class HostMenus : public ::testing::TestWithParam<int>
{
};

TEST_P(HostMenus, TheMenuBarFollowsTheMenuAndPostsItsCommands)
{
    Host host(GetParam());
    const HMENU menu = sample();
    EXPECT_EQ(GetMenu(host.wnd), nullptr);
    ASSERT_TRUE(SetMenu(host.wnd, menu));
    EXPECT_EQ(GetMenu(host.wnd), menu);
    EXPECT_EQ(barOf(host.widget.get()), (std::vector<std::string>{"&File [&Open;-;&Quit;]", "&Help"}));

    // Changes through the handle show at once, changes on the data after DrawMenuBar.
    EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), UINT(MF_ENABLED));
    // Graying the popup's entry leaves the entries below it as they were; only the top-level text
    // changes.
    EXPECT_EQ(barOf(host.widget.get()), (std::vector<std::string>{"&File (off) [&Open;-;&Quit;]", "&Help"}));
    EXPECT_FALSE(ui::ChooseMenuCommand(host.wnd, 11));   // its submenu is disabled
    // The return value is the state before the change, hence MF_GRAYED from the very call that
    // enables the entry again.
    EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_ENABLED), UINT(MF_GRAYED));
    // By command, ID 11 is found inside the popup. By position only the menu's own entries count,
    // so position 9 below matches nothing and gives -1 instead of a state.
    EXPECT_EQ(EnableMenuItem(menu, 11, MF_BYCOMMAND | MF_GRAYED), UINT(MF_ENABLED));
    EXPECT_FALSE(ui::ChooseMenuCommand(host.wnd, 11));
    EXPECT_EQ(EnableMenuItem(menu, 9, MF_BYPOSITION | MF_GRAYED), UINT(-1));
    ui::MenuFromHandle(menu)->AppendMenu(MF_STRING, 13, L"&About");
    EXPECT_EQ(barOf(host.widget.get()).size(), 2u);
    EXPECT_TRUE(DrawMenuBar(host.wnd));
    EXPECT_EQ(barOf(host.widget.get()), (std::vector<std::string>{"&File [&Open;-;&Quit (off);]", "&Help", "&About"}));

    // A chosen command reaches the window once the menu has closed: posted, not sent.
    EXPECT_TRUE(ui::ChooseMenuCommand(host.wnd, 10));
    EXPECT_TRUE(ui::ChooseMenuCommand(host.wnd, 13));
    EXPECT_FALSE(ui::ChooseMenuCommand(host.wnd, 99));
    EXPECT_TRUE(host.commands.empty());
    // Delivers the two posted commands in the order they were chosen; 99, which belongs to no
    // entry, posted nothing.
    QApplication::processEvents();
    EXPECT_EQ(host.commands, (std::vector<UINT>{10, 13}));

    // Another menu replaces it, which stays alive; a destroyed menu leaves the window.
    const HMENU second = CreateMenu();
    ui::MenuFromHandle(second)->AppendMenu(MF_STRING, 20, L"&Other");
    ASSERT_TRUE(SetMenu(host.wnd, second));
    EXPECT_TRUE(IsMenu(menu));
    EXPECT_EQ(barOf(host.widget.get()), std::vector<std::string>{"&Other"});
    EXPECT_TRUE(DestroyMenu(second));
    EXPECT_FALSE(IsMenu(second));
    EXPECT_EQ(GetMenu(host.wnd), nullptr);
    EXPECT_FALSE(DrawMenuBar(host.wnd));
    QApplication::processEvents();   // bars go later
    EXPECT_TRUE(barOf(host.widget.get()).empty());
    EXPECT_FALSE(DestroyMenu(second));
    EXPECT_FALSE(SetMenu(host.wnd, second));   // a handle that is gone
    ASSERT_TRUE(SetMenu(host.wnd, menu));
    ASSERT_TRUE(SetMenu(host.wnd, nullptr));
    EXPECT_EQ(GetMenu(host.wnd), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(barOf(host.widget.get()).empty());
    // Taking a menu off its window does not destroy it, so the handle is still valid here and the
    // test has to end it.
    EXPECT_TRUE(DestroyMenu(menu));
}

// The name generator replaces the index in the test's name; GoogleTest needs these names to be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Kinds, HostMenus, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(info.param == 0 ? "MainWindow" : info.param == 1 ? "Layout" : "BareWidget");
});

TEST(HostMenu, HandlesOfGoneWindowsAndMenusResolveToNothing)
{
    const HMENU menu = sample();
    HWND h;
    {
        Host host(0);
        // The handle is copied out because host.wnd ends with this block, while the checks below
        // need the stale value.
        h = host.wnd;
        ASSERT_TRUE(SetMenu(h, menu));
        host.wnd.Detach();
    }
    EXPECT_EQ(GetMenu(h), nullptr);
    EXPECT_FALSE(SetMenu(h, menu));
    EXPECT_FALSE(ui::ChooseMenuCommand(h, 10));
    EXPECT_TRUE(IsMenu(menu));   // a menu outlives the window that showed it
    EXPECT_EQ(GetLastActivePopup(h), nullptr);
    EXPECT_FALSE(BringWindowToTop(h));
    EXPECT_TRUE(DestroyMenu(menu));
    // Three ways to be invalid: null, a handle already destroyed, and a number that was never a
    // menu. A lookup has to reject the last without following it as a pointer.
    for (HMENU bogus : {HMENU(nullptr), menu, reinterpret_cast<HMENU>(std::uintptr_t(0x1234))}) {
        EXPECT_EQ(ui::MenuFromHandle(bogus), nullptr);
        // -1 keeps a menu that does not exist apart from an empty one, which would count 0.
        EXPECT_EQ(GetMenuItemCount(bogus), -1);
        EXPECT_EQ(GetMenuState(bogus, 0, MF_BYPOSITION), UINT(-1));
        EXPECT_EQ(EnableMenuItem(bogus, 0, MF_BYPOSITION), UINT(-1));
    }
}

TEST(HostMenu, ResourcesLoadAsFreshCopies)
{
    // Errors add up for the whole process. This holds because the test runs before
    // MenuFilesAreCheckedLineByLine, which registers faulty text on purpose, so keep that order.
    EXPECT_TRUE(ui::MenuResourceErrors().empty());
    const HMENU a = LoadMenu(brevanResModule(), 7001);
    const HMENU b = LoadMenu(nullptr, 7001);   // found in any module
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(GetMenuItemCount(a), 3);
    EXPECT_NE(GetMenuState(a, 0, MF_BYPOSITION) & MF_POPUP, 0u);
    EXPECT_EQ(GetMenuState(a, 2, MF_BYPOSITION) & MF_POPUP, 0u);
    // Changing one copy, submenus included, leaves the other alone.
    EnableMenuItem(a, 32774, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_EQ(GetMenuState(b, 32774, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(LoadMenu(brevanResModule(), 7002), nullptr);
    DestroyMenu(a);
    DestroyMenu(b);
}

// Registers small menu texts one at a time and watches the shared error list: a good text must add
// nothing, a bad one exactly one error with the right file name and line.
TEST(HostMenu, MenuFilesAreCheckedLineByLine)
{
    struct Case
    {
        const char* text;
        const char* error;   // the start of the one error, or nullptr
    };
    // Lines count from 1, and a popup left open is reported at the last line of its text, 3 in
    // that case. Item 70000 is refused: it does not fit the 16 bits of a command ID, and its low
    // word would be 4464.
    const Case cases[] = {
        {"[menu 1]\npopup \"&A\"\n item 5 \"x\" grayed checked\n separator\nend\nitem 6 \"y\"\n", nullptr},
        {"; a comment\n# another\n[menu 2]\n\nitem 7 \"a\\tCtrl+A\" ; trailing\n", nullptr},
        {"item 5 \"x\"\n", "t.menu:1: line outside a [menu] section"},
        {"[menu 0]\n", "t.menu:1: a section is [menu ID]"},
        {"[dialog 3]\n", "t.menu:1: a section is [menu ID]"},
        {"[menu 4]\npopup \"a\"\nitem 5 \"x\"\n", "t.menu:3: a popup lacks its end"},
        {"[menu 5]\nend\n", "t.menu:2: an end without its popup"},
        {"[menu 6]\nitem 70000 \"x\"\n", "t.menu:2: an item is"},
        {"[menu 7]\nitem 5 x\n", "t.menu:2: an item is"},
        {"[menu 8]\nitem 5 \"x\" bold\n", "t.menu:2: unknown item style 'bold'"},
        {"[menu 9]\nitem 5 \"x\n", "t.menu:2: unterminated text"},
        {"[menu 10]\nbutton 5 \"x\"\n", "t.menu:2: unknown menu line 'button'"},
        {"[menu 11]\n[menu 11]\n", "t.menu:2: menu 11 is defined twice"},
    };
    // Each case in a module of its own, so that their ids do not clash.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first case becomes TestMenus0, which is loaded after the loop, so it has to stay
        // first in the table.
        const std::string module = "TestMenus" + std::to_string(n++);
        // The list still holds the errors of earlier cases, so each case is judged by how much the
        // list grows.
        const std::size_t before = ui::MenuResourceErrors().size();
        ui::RegisterMenuText(module.c_str(), "t.menu", c.text);
        const auto errors = ui::MenuResourceErrors();
        if (!c.error) {
            EXPECT_EQ(errors.size(), before);
            continue;
        }
        ASSERT_EQ(errors.size(), before + 1);
        // rfind from position 0 matches at the start only, which makes this a prefix test; the
        // rest of the message is free to change.
        EXPECT_EQ(errors.back().rfind(c.error, 0), 0u) << errors.back();
    }
    // What the first case made.
    static const ResModule first{"TestMenus0", nullptr, 0, nullptr};
    const HMENU m = LoadMenu(&first, 1);
    ASSERT_NE(m, nullptr);
    CMenu* data = ui::MenuFromHandle(m);
    ASSERT_EQ(data->GetMenuItemCount(), 2);
    CMenu* sub = data->GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetMenuItemCount(), 2);
    // An exact comparison: both styles written after item 5 must be set and no other flag. The
    // separator is the popup's second entry.
    EXPECT_EQ(sub->GetMenuState(5, MF_BYCOMMAND), UINT(MF_GRAYED | MF_CHECKED));
    EXPECT_EQ(data->GetMenuItemID(1), 6u);
    DestroyMenu(m);
}

// Follows ownership through the dialogs' Qt parents: first belongs to the host, second to first,
// and stranger to nobody.
TEST(HostMenu, LastActivePopupIsTheOwnedWindowShownLast)
{
    Host host(0);
    EXPECT_EQ(GetLastActivePopup(host.wnd), host.wnd.m_hWnd);
    // second comes after its parent first, so it is destroyed before it. The other way round, Qt's
    // parent would delete a dialog that lives on the stack.
    QDialog first(host.widget.get()), second(&first), stranger;
    CWnd firstWnd, secondWnd, strangerWnd;
    firstWnd.Attach(&first);
    secondWnd.Attach(&second);
    strangerWnd.Attach(&stranger);
    stranger.show();
    EXPECT_EQ(GetLastActivePopup(host.wnd), host.wnd.m_hWnd);   // not owned by the host
    first.show();
    EXPECT_EQ(GetLastActivePopup(host.wnd), firstWnd.m_hWnd);
    second.show();
    EXPECT_EQ(GetLastActivePopup(host.wnd), secondWnd.m_hWnd);   // owned through the first
    // Hiding the innermost popup makes the answer fall back to its owner, which is still shown;
    // with no popup left it is the host window itself.
    second.hide();
    EXPECT_EQ(GetLastActivePopup(host.wnd), firstWnd.m_hWnd);
    EXPECT_TRUE(BringWindowToTop(firstWnd));
    first.hide();
    stranger.hide();
    EXPECT_EQ(GetLastActivePopup(host.wnd), host.wnd.m_hWnd);
    firstWnd.Detach();
    secondWnd.Detach();
    strangerWnd.Detach();
}

} // namespace
} // namespace tellan::test
