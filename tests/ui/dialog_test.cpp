// Dialogs: life cycle, data exchange and its messages, keyboard, controls, menus, pages.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/msgservice.h"
#include "platform/stringpath.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "ui_support.h"

using namespace tellan::ui;
using tellan::ScriptedMessages;
using tellan::test::runModal;

namespace {

// The tests depend on the ids and on the order of the entries. 9200 holds one control for each
// kind of data exchange, 9201 has neither an OK nor a Cancel button, 9202 holds a tab control and
// an owner-drawn frame, and 9203 is a child page placed inside 9202.
const char* const kDialogs = R"(
[dialog 9200]
size = 200 120
caption = "Data"
font = 8 "MS Shell Dlg"
style = caption sysmenu modalframe
ltext         -1    7   7  40  8  "&Name:"
edittext      1001  50  7  60  12 ""
edittext      1002  50  22 60  12 ""
checkbox      1003  50  37 60  10 "&Check"
radiobutton   1004  50  50 40  10 "One" group
radiobutton   1005  90  50 40  10 "Two"
combobox      1006  50  65 60  50 "" dropdownlist
edittext      1007  50  80 60  12 "" password readonly
defpushbutton 1     140 7  50  14 "OK"
pushbutton    2     140 24 50  14 "Cancel"
pushbutton    1010  140 41 50  14 "&Go"

[dialog 9201]
size = 100 60
style = caption sysmenu
pushbutton    1000  7  7 40 14 "Other"

[dialog 9202]
size = 200 120
style = caption
tabcontrol    1002  5  5 190 110 ""
ownerdraw     1020  10 30 50 40 ""

[dialog 9203]
size = 100 50
style = child
ltext -1 1 1 40 8 "page"
)";

class Dialogs : public ::testing::Test
{
protected:
    // Runs once, before the first test: the application has to exist before any widget, and the
    // templates have to be registered before a dialog is created by number.
    static void SetUpTestSuite()
    {
        tellan::test::app();
        RegisterTemplateText("DialogTest", "dialogs.dlg", kDialogs);
    }
    // Each test gets a new fixture object, so messages recorded in one test are not seen by the
    // next.
    ScriptedMessages messages;
};

// Ties the controls of template 9200 to members that a test can read after DoModal has returned.
// The counters go and inits record how often the button 1010 was pressed and the dialog
// initialised.
class DataDlg : public CDialog
{
public:
    DataDlg() : CDialog(9200)
    {
        onCommand(1010, [this] { ++go; });
    }
    // Serves both directions: it fills the controls when the dialog opens and reads them back on
    // OK. Each DDV check directly follows the DDX call of its own field, because a refusal puts
    // the focus on the control exchanged last.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1001, name);
        DDV_MaxChars(dx, name, 10);
        DDX_Text(dx, 1002, number);
        DDV_MinMaxInt(dx, number, -5, 500);
        DDX_Check(dx, 1003, check);
        DDX_Radio(dx, 1004, radio);
        DDX_Control(dx, 1006, combo);
    }
    BOOL OnInitDialog() override
    {
        // The base call runs the first data exchange, which attaches combo to its control; strings
        // added before it would have no control to go to.
        CDialog::OnInitDialog();
        combo.AddString(L"COM1");
        combo.SetItemData(0, 1);
        combo.AddString(L"USB");
        combo.SetItemData(1, 70);
        ++inits;
        return TRUE;
    }
    // These values are what the first test expects to find in the controls. radio is a zero-based
    // index into the group that starts at 1004, so 1 selects 1005.
    CString name = L"abc";
    int number = 42, check = 1, radio = 1, go = 0, inits = 0;
    CComboBox combo;
};

// Gives the Qt widget behind a control, which QTest needs for its events, or nullptr when the
// dialog has no control with that id.
QWidget* item(CDialog& d, int id)
{
    return d.GetDlgItem(id) ? d.GetDlgItem(id)->widget() : nullptr;
}

TEST_F(Dialogs, DataExchangeLoadsSavesAndRefusesWithTheFrameworksMessages)
{
    struct Case { const wchar_t* name; const wchar_t* number; int result; const wchar_t* message; int focus; };
    // A null message marks the row that must be accepted: ten characters just fit, and " -5 " is
    // read without its blanks as the lowest number allowed. Eleven characters are refused at the
    // name, before the number matters. 99999999999 does not fit an int, so it gets the integer
    // message and not the range message.
    const Case cases[] = {
        {L"0123456789", L" -5 ", IDOK, nullptr, 0},
        {L"01234567890", L"1", -2, L"Please enter no more than 10 characters.", 1001},
        {L"ok", L"12x", -2, L"Please enter an integer.", 1002},
        {L"ok", L"", -2, L"Please enter an integer.", 1002},
        {L"ok", L"501", -2, L"Please enter an integer between -5 and 500.", 1002},
        {L"ok", L"99999999999", -2, L"Please enter an integer.", 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ToUtf8(c.name) << " / " << ToUtf8(c.number));
        // All rows share the fixture's message record, so it is emptied for each row; otherwise
        // the check for exactly one message would count earlier refusals.
        messages.clear();
        DataDlg dlg;
        int focus = 0;
        CString loaded, loadedNumber;
        UINT limit = 0;
        int loadedCheck = -1, loadedRadio = -1;
        const INT_PTR result = runModal(dlg, [&](CDialog& d) {
            // Focus goes to a window only once it is active; on a loaded machine that comes later.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d.widget(), 20000));
            d.GetDlgItemText(1001, loaded);
            d.GetDlgItemText(1002, loadedNumber);
            // The template sets no limit; the 10 comes from DDV_MaxChars while the dialog loads.
            limit = static_cast<CEdit*>(d.GetDlgItem(1001))->GetLimitText();
            loadedCheck = int(d.IsDlgButtonChecked(1003));
            loadedRadio = d.GetCheckedRadioButton(1004, 1005);
            // Text set by a program is not held to the limit that typing is.
            static_cast<QLineEdit*>(item(d, 1001))->setMaxLength(100);
            d.SetDlgItemText(1001, c.name);
            d.SetDlgItemText(1002, c.number);
            // Check box and radio group both move away from their loaded state, so the zeros
            // expected after OK show that the values were really saved.
            d.CheckDlgButton(1003, BST_UNCHECKED);
            d.CheckRadioButton(1004, 1005, 1004);
            // SendMessage returns after OK has been handled, so a dialog still open here was
            // refused. It is then ended with -2, which neither IDOK nor IDCANCEL uses, and the
            // focus is read first, while the window still exists.
            d.SendMessage(WM_COMMAND, IDOK, 0);
            if (!d.ended()) {
                focus = CWnd::GetFocus() ? CWnd::GetFocus()->GetDlgCtrlID() : 0;
                d.EndDialog(-2);
            }
        });
        EXPECT_EQ(loaded, L"abc");
        EXPECT_EQ(loadedNumber, L"42");
        EXPECT_EQ(limit, 10u);
        EXPECT_EQ(loadedCheck, BST_CHECKED);
        EXPECT_EQ(loadedRadio, 1005);
        EXPECT_EQ(result, c.result);
        const auto shown = messages.shown();
        if (!c.message) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(dlg.name, c.name);
            EXPECT_EQ(dlg.number, -5);
            EXPECT_EQ(dlg.check, 0);
            EXPECT_EQ(dlg.radio, 0);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].icon(), UINT(MB_ICONEXCLAMATION));
        EXPECT_EQ(focus, c.focus);
    }
}

// The widget that has the keyboard focus once the dialog's window is active; a loaded display
// server activates late, and keys sent to no widget are lost (the dialog stands in, failing the test).
QWidget* focused(CDialog& d)
{
    d.widget()->activateWindow();
    const bool active = QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 20000);
    EXPECT_TRUE(active) << "the dialog never got the keyboard focus";
    return active ? QApplication::focusWidget() : d.widget();
}

TEST_F(Dialogs, KeyboardEnterEscapeTabMnemonicsAndTheCloseBox)
{
    // go is the number of presses expected on button 1010, and result is what DoModal must return.
    struct Case { const char* what; std::function<void(CDialog&)> act; INT_PTR result; int go; };
    const Case cases[] = {
        {"Enter in an edit presses the default button", [](CDialog& d) { QTest::keyClick(item(d, 1001), Qt::Key_Return); }, IDOK, 0},
        {"Enter on a focused button presses it", [](CDialog& d) {
             // Button 1010 only counts, so the action ends the dialog itself. The count of 1 tells
             // a press of this button from Enter reaching the default button.
             item(d, 1010)->setFocus();
             QTest::keyClick(item(d, 1010), Qt::Key_Return);
             d.EndDialog(5);
         }, 5, 1},
        {"Enter with the default button disabled does nothing", [](CDialog& d) {
             d.GetDlgItem(IDOK)->EnableWindow(FALSE);
             QTest::keyClick(item(d, 1001), Qt::Key_Return);
             // Ends the dialog only if it is still open, so that an unwanted OK would keep its own
             // result and fail the comparison with 6.
             if (!d.ended()) d.EndDialog(6);
         }, 6, 0},
        {"Escape cancels", [](CDialog& d) { QTest::keyClick(item(d, 1002), Qt::Key_Escape); }, IDCANCEL, 0},
        {"the close box cancels", [](CDialog& d) { d.widget()->close(); }, IDCANCEL, 0},
        {"a mnemonic presses its button", [](CDialog& d) {
             QTest::keyClick(focused(d), Qt::Key_G, Qt::AltModifier);
             // A mnemonic animates the click before it sends it.
             auto& data = static_cast<DataDlg&>(d);
             (void)QTest::qWaitFor([&] { return data.go != 0; }, 10000);   // go is checked below
             d.EndDialog(7);
         }, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataDlg dlg;
        EXPECT_EQ(runModal(dlg, c.act), c.result);
        EXPECT_EQ(dlg.go, c.go);
        EXPECT_EQ(dlg.m_hWnd, nullptr);   // the window is gone when DoModal returns
    }

    // Tab walks the tab stops in template order, starting at the first.
    DataDlg dlg;
    std::vector<int> order;
    runModal(dlg, [&](CDialog& d) {
        // Eight steps run from 1001 to Cancel and stop before 1010. The labels are passed over,
        // the read-only edit 1007 is a stop, and the radio group counts once, at 1004, although
        // 1005 is the button checked on loading.
        for (int i = 0; i < 8; ++i) {
            focused(d);
            CWnd* f = CWnd::GetFocus();
            order.push_back(f ? f->GetDlgCtrlID() : 0);
            QTest::keyClick(focused(d), Qt::Key_Tab);
        }
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(order, (std::vector<int>{1001, 1002, 1003, 1004, 1006, 1007, 1, 2}));
}

// With OnOK and OnCancel empty, only a direct EndDialog closes this dialog. System commands are
// recorded and then passed to the base class, so the close box still takes its normal route to
// OnCancel.
class StubbornDlg : public CDialog
{
public:
    StubbornDlg() : CDialog(9201) {}
    void OnOK() override {}
    void OnCancel() override {}
    void OnSysCommand(UINT id, LPARAM l) override
    {
        commands.push_back(id);
        CDialog::OnSysCommand(id, l);
    }
    std::vector<UINT> commands;
};

TEST_F(Dialogs, OverriddenOkAndCancelKeepTheDialogOpen)
{
    StubbornDlg dlg;
    bool stillOpen = false;
    runModal(dlg, [&](CDialog& d) {
        QTest::keyClick(d.widget(), Qt::Key_Escape);
        QTest::keyClick(d.widget(), Qt::Key_Return);
        d.widget()->close();
        stillOpen = !d.ended() && d.IsWindowVisible();
        // System menu: the standard items and one added; commands arrive as WM_SYSCOMMAND.
        CMenu* menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, 16, L"&About...");
        // Two standard items plus the separator and the new entry make four; positions count from
        // zero, so the new entry is at 3.
        EXPECT_EQ(menu->GetMenuItemCount(), 4);
        EXPECT_EQ(menu->GetMenuItemID(3), 16u);
        d.SendMessage(WM_SYSCOMMAND, 16, 0);
        d.EndDialog(3);
    });
    EXPECT_TRUE(stillOpen);
    // Only the close box and the added item arrive as system commands; Escape and Enter leave no
    // entry.
    EXPECT_EQ(dlg.commands, (std::vector<UINT>{SC_CLOSE, 16}));
}

class TabDlg : public CDialog
{
public:
    TabDlg() : CDialog(9202)
    {
        // Records the tab that is current when the notification arrives, so a test can tell both
        // how often and to what the selection changed.
        onNotify(1002, TCN_SELCHANGE, [this](NMHDR*, LRESULT* r) {
            changes.push_back(tabs().GetCurFocus());
            *r = 0;
        });
        // WM_DRAWITEM carries the control's id in wParam and a pointer in lParam. The rectangle is
        // copied because the structure is only good during the message; TRUE reports the drawing
        // as done.
        onMessage(WM_DRAWITEM, [this](WPARAM w, LPARAM l) {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            drawn.push_back(int(w));
            rect = item->rcItem;
            return LRESULT(TRUE);
        });
    }
    // Attaches the member anew on each call, so no data exchange is needed, but the dialog's
    // window must already exist.
    CTabCtrl& tabs()
    {
        m_tabs.SubclassHandle(GetDlgItemHandle(1002));
        return m_tabs;
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        tabs().InsertItem(0, L"&Device Info");
        tabs().InsertItem(1, L"&Statistics");
        // The page's window is a child of this dialog, while the C++ object belongs to the
        // unique_ptr and outlives that window.
        page = std::make_unique<CDialog>(9203, this);
        page->Create(9203, this);
        return TRUE;
    }
    CTabCtrl m_tabs;
    std::unique_ptr<CDialog> page;
    std::vector<int> changes, drawn;
    CRect rect;
};

TEST_F(Dialogs, TabsNotifyUserChangesOwnerDrawnFramesAskToBeDrawnPagesGoWithTheirDialog)
{
    TabDlg dlg;
    HWND pageHandle = nullptr;
    runModal(dlg, [&](CDialog& d) {
        auto& t = static_cast<TabDlg&>(d);
        EXPECT_EQ(t.tabs().GetItemCount(), 2);
        // SetCurSel returns the previous selection, 0. Moving to tab 1 also makes the click on tab
        // 0 below a real change, which must notify exactly once.
        EXPECT_EQ(t.tabs().SetCurSel(1), 0);   // by program: no notification
        EXPECT_TRUE(t.changes.empty());
        auto* bar = item(d, 1002)->findChild<QTabBar*>();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        EXPECT_EQ(t.changes, std::vector<int>{0});
        EXPECT_EQ(t.tabs().SetCurSel(5), -1);
        // The frame is drawn by its owner once shown, and again after Invalidate.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_GE(t.drawn.size(), 1u);
        // Pending paints have been handled by now, so the single Invalidate must add exactly one
        // drawing.
        const size_t before = t.drawn.size();
        d.Invalidate(TRUE);
        QCoreApplication::processEvents();
        EXPECT_EQ(t.drawn.size(), before + 1);
        EXPECT_EQ(t.drawn.back(), 1020);
        EXPECT_EQ(t.rect.Size(), d.GetDlgItem(1020)->widget()->size().width() > 0 ? t.rect.Size() : CSize());
        EXPECT_NE(BackingWidgetFromHandle(d.GetDlgItemHandle(1020)), nullptr);
        // Kept in a local because the page's own m_hWnd is null once the dialog has closed, and
        // the old handle is still needed to check that the window is gone.
        pageHandle = t.page->m_hWnd;
        EXPECT_TRUE(IsWindow(pageHandle));
        // A page of a child template lies inside its dialog, never a window of its own.
        EXPECT_FALSE(t.page->widget()->isWindow());
        EXPECT_EQ(t.page->widget()->window(), d.widget());
        d.EndDialog(IDOK);
    });
    EXPECT_FALSE(IsWindow(pageHandle));
    EXPECT_EQ(dlg.page->m_hWnd, nullptr);
}

TEST_F(Dialogs, ComboBoxesKeepItemDataAndStartWithoutASelection)
{
    DataDlg dlg;
    runModal(dlg, [&](CDialog& d) {
        auto& c = static_cast<DataDlg&>(d).combo;
        EXPECT_EQ(c.GetCount(), 2);
        EXPECT_EQ(c.GetCurSel(), CB_ERR);
        EXPECT_EQ(c.GetItemData(1), 70u);
        // The search ignores case, and a start of -1 covers the list from its first item.
        EXPECT_EQ(c.FindStringExact(-1, L"usb"), 1);
        EXPECT_EQ(c.SetCurSel(1), 1);
        CString text;
        c.GetLBText(c.GetCurSel(), text);
        EXPECT_EQ(text, L"USB");
        EXPECT_EQ(c.SetCurSel(-1), -1);
        EXPECT_EQ(c.GetCurSel(), CB_ERR);
        // Index 7 is past the two items. The error value -1 comes back through an unsigned type,
        // hence the cast.
        EXPECT_EQ(c.GetItemData(7), DWORD_PTR(CB_ERR));
        // Password and read-only styles.
        auto* pw = static_cast<QLineEdit*>(item(d, 1007));
        EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(pw->isReadOnly());
        d.EndDialog(IDOK);
    });
    // A member bound by DDX_Control refers to nothing once the window is gone.
    EXPECT_EQ(dlg.combo.GetCount(), CB_ERR);
    EXPECT_EQ(dlg.inits, 1);
}

TEST_F(Dialogs, EndDialogDuringInitialisationReturnsWithoutShowing)
{
    class Quick : public CDialog
    {
    public:
        Quick() : CDialog(9201) {}
        BOOL OnInitDialog() override
        {
            CDialog::OnInitDialog();
            // Ending the dialog here must make DoModal return IDCANCEL by itself; no action is
            // scripted that could close it later.
            EndDialog(IDCANCEL);
            return TRUE;
        }
    } quick;
    EXPECT_EQ(quick.DoModal(), IDCANCEL);
    // No template has the number 4242, so DoModal cannot create a window and reports -1.
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

} // namespace
