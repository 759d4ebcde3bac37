// The device manager's start-up and main dialog.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "platform/ui/menu.h"
#include "platform/stringpath.h"
#include "platform/ui/dlgtemplate.h"
#include "testapp.h"
#include <QFontMetrics>

using namespace tellan::test;
using namespace tellan::ui;
namespace devsim = tellan::devsim;

namespace {

// The main dialog as the program runs it: the program's own resources current, the main window.
class MainDialog : public AppFixture
{
protected:
    // Runs the dialog, calls act inside it; returns DoModal's result.
    INT_PTR run(std::function<void(CTestDlg&)> act)
    {
        // Declared first, so destroyed last: the program's module stays current while the dialog
        // is built, run and torn down.
        CMultiResHelper own(RES_MODULE, testResModule());
        CTestDlg dlg;
        CWinApp app(L"Test");
        (void)app;
        // Clears the main window pointer on every way out of run. It is declared after dlg and
        // app, so its destructor runs while both still exist. The pointer matters to the tests
        // themselves: the message recorder and pressInNextDialog pass AfxGetMainWnd() to
        // enabledControls, which returns four false values for a null window whatever the real
        // controls do.
        struct MainWindow
        {
            explicit MainWindow(CWnd* w) { setMain(w); }
            ~MainWindow() { setMain(nullptr); }
            static void setMain(CWnd* w) { if (AfxGetApp()) AfxGetApp()->m_pMainWnd = w; }
        } main(&dlg);
        return runModal(dlg, [&](CDialog& d) { act(static_cast<CTestDlg&>(d)); });
    }
    static std::vector<std::wstring> entries(CTestDlg& d)
    {
        auto* c = static_cast<CComboBox*>(d.GetDlgItem(IDC_COMBO_PORT));
        std::vector<std::wstring> out;
        for (int i = 0; i < c->GetCount(); ++i) {
            CString s;
            c->GetLBText(i, s);
            out.push_back(s);
        }
        return out;
    }
    // The index of the chosen entry, not its port number; -1 when nothing is selected.
    static int selection(CTestDlg& d) { return static_cast<CComboBox*>(d.GetDlgItem(IDC_COMBO_PORT))->GetCurSel(); }
};

TEST_F(MainDialog, PortListSelectionAndTheStoredPort)
{
    enum class End { Close, CloseBox, Escape };
    struct Case
    {
        const char* what;
        std::vector<int> present;
        int stored;                    // 0: no key
        std::vector<std::wstring> entries;
        int selection, port;
        int choose;                    // entry chosen before closing, -2: none
        End end;
        const char* storedAfter;
    };
    // In the second row ports 1 and 3 give COM1, COM3, USB, so a stored 3 is found at index 1. In
    // the third, USB is index 4; choosing index 1 (COM2) and closing stores "2". In the fourth,
    // the stored port 2 has no entry: nothing is selected, SelectedPort gives -1, and Close writes
    // that -1 over the 2.
    const Case cases[] = {
        {"no serial port, first start", {}, 0, {L"USB"}, 0, 70, -2, End::Close, "70"},
        {"stored 3 with ports 1 and 3", {1, 3}, 3, {L"COM1", L"COM3", L"USB"}, 1, 3, -2, End::Close, "3"},
        {"all four ports", {1, 2, 3, 4}, 70, {L"COM1", L"COM2", L"COM3", L"COM4", L"USB"}, 4, 70, 1, End::Close, "2"},
        {"a stored port that vanished", {1, 3}, 2, {L"COM1", L"COM3", L"USB"}, -1, -1, -2, End::Close, "-1"},
        {"-1 stored selects nothing", {1}, -1, {L"COM1", L"USB"}, -1, -1, 0, End::Close, "1"},
        {"the close box keeps the stored port", {1, 3}, 3, {L"COM1", L"COM3", L"USB"}, 1, 3, 2, End::CloseBox, "3"},
        {"Escape keeps the stored port", {1, 3}, 3, {L"COM1", L"COM3", L"USB"}, 1, 3, 0, End::Escape, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four ports are set anew for each row, because the fixture lives for the whole test
        // and would carry over those of the row before.
        for (int n = 1; n <= 4; ++n) setPort(n, std::count(c.present.begin(), c.present.end(), n) > 0);
        // Only 0 means no key; a stored -1 counts as true here and is written. Removing the file
        // matters too, since closing the dialog in an earlier row may have left a value in it.
        if (c.stored) setStoredPort(c.stored);
        else std::filesystem::remove(path("Test.ini"));
        std::vector<std::wstring> got;
        // -5 is expected by no row, so a callback that never ran cannot pass as a result.
        int sel = -5, port = -5;
        const INT_PTR result = run([&](CTestDlg& d) {
            got = entries(d);
            sel = selection(d);
            port = d.SelectedPort();
            // "No choice" is -2 because -1 is itself a meaning for SetCurSel: it clears the
            // selection.
            if (c.choose != -2) static_cast<CComboBox*>(d.GetDlgItem(IDC_COMBO_PORT))->SetCurSel(c.choose);
            // Only the Close button stores the choice. The other two endings must return IDCANCEL
            // and leave the file alone, even after the selection was changed. Escape is sent to
            // the combo box, so the key has to work from a child control.
            switch (c.end) {
            case End::Close: d.SendMessage(WM_COMMAND, IDOK, 0); break;
            case End::CloseBox: d.widget()->close(); break;
            case End::Escape: QTest::keyClick(d.GetDlgItem(IDC_COMBO_PORT)->widget(), Qt::Key_Escape); break;
            }
        });
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(sel, c.selection);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(result, c.end == End::Close ? IDOK : IDCANCEL);
        EXPECT_EQ(storedPort(), c.storedAfter);
    }
}

// A port choice that cannot be stored is said, with the file and why; the dialog still closes.
TEST_F(MainDialog, ClosingWhenThePortCannotBeStoredSaysSo)
{
    // Whatever file is there must go first, as create_directory cannot replace a regular file. A
    // directory of that name then makes the write fail whatever the user's permissions.
    std::filesystem::remove(path("Test.ini"));
    std::filesystem::create_directory(path("Test.ini"));   // where the file belongs
    const INT_PTR result = run([&](CTestDlg& d) { d.SendMessage(WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(result, IDOK);
    const auto shown = m_messages.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"The port choice could not be saved.\n" + path("Test.ini").wstring() + L": is a directory");
    EXPECT_EQ(shown[0].icon(), UINT(MB_ICONEXCLAMATION));
}

TEST_F(MainDialog, ItemDataAreThePortNumbers)
{
    // With COM2 alone present the list is COM2, USB, so index 0 must carry 2 and index 1 must
    // carry 70.
    setPort(2, true);
    run([&](CTestDlg& d) {
        auto* c = static_cast<CComboBox*>(d.GetDlgItem(IDC_COMBO_PORT));
        EXPECT_EQ(c->GetItemData(0), 2u);
        EXPECT_EQ(c->GetItemData(1), 70u);
        // The layout of template 102 in dialog units.
        CRect r(146, 24, 146 + 78, 24 + 23);
        // The rectangle spans 146 to 224 across and 24 to 47 down in dialog units and is turned
        // into pixels in place. The button's own rectangle starts in screen coordinates, so it is
        // moved to client coordinates before the two are compared.
        d.MapDialogRect(&r);
        CRect w;
        d.GetDlgItem(IDC_CONTROL_PANEL)->GetWindowRect(&w);
        d.ScreenToClient(&w);
        EXPECT_EQ(w, r);
        EXPECT_EQ(d.GetWindowText(), L"Tellan Device Manager");
        EXPECT_EQ(d.GetDlgItem(IDC_CONTROL_PANEL)->GetWindowText(), L"Control Panel");
        EXPECT_EQ(d.GetDlgItem(IDC_TSI)->GetWindowText(), L"TSI");
        EXPECT_EQ(d.GetDlgItem(IDOK)->GetWindowText(), L"Close");
        // The high word of the result holds a flag saying that a default button exists; the mask
        // leaves the id.
        EXPECT_EQ(d.GetDefID() & 0xFFFF, DWORD(IDOK));
        EXPECT_NE(d.GetIcon(TRUE), nullptr);
        EXPECT_EQ(d.GetIcon(TRUE), d.GetIcon(FALSE));
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(MainDialog, SystemMenuCarriesTheAboutBox)
{
    std::wstring aboutText, aboutCaption;
    UINT lastId = 0;
    run([&](CTestDlg& d) {
        CMenu* sys = d.GetSystemMenu(FALSE);
        ASSERT_NE(sys, nullptr);
        const int n = sys->GetMenuItemCount();
        // The next checks index the last two items, so fewer than two must end them here.
        ASSERT_GE(n, 2);
        EXPECT_TRUE(sys->items()[size_t(n - 2)].separator());
        CString text;
        sys->GetMenuString(UINT(n - 1), text, MF_BYPOSITION);
        aboutText = text;
        lastId = sys->GetMenuItemID(n - 1);
        // Command 16 with low bits set still opens the about box.
        QTimer::singleShot(0, [&] {
            // Runs inside the about box's own modal loop, where that box is the active modal
            // widget.
            auto* about = dynamic_cast<CDialog*>(WindowFromHandle(HandleFromWidget(QApplication::activeModalWidget())));
            ASSERT_NE(about, nullptr);
            aboutCaption = about->GetWindowText();
            EXPECT_EQ(about->templateId(), UINT(IDD_ABOUTBOX));
            about->SendMessage(WM_COMMAND, IDOK, 0);
        });
        // Windows keeps the low four bits of a system command for itself, so 0x13 must count as
        // 0x10. The call returns only when the about box has closed, which is why the timer that
        // closes it is queued beforehand.
        d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3, 0);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(aboutText, L"&About Test...");
    EXPECT_EQ(lastId, 16u);
    EXPECT_EQ(aboutCaption, L"About Test");
}

void recordTsi(int port, CWnd* parent);
// One entry per call: the port passed on, and the state of the four controls at that moment. It is
// a global because the runner is a plain function and can capture nothing; a test clears it before
// use.
std::vector<std::pair<int, std::vector<bool>>> g_tsiCalls;
void recordTsi(int port, CWnd* parent)
{
    g_tsiCalls.emplace_back(port, enabledControls(parent));
}

TEST_F(MainDialog, ChildDialogsRunWithTheFourControlsDisabled)
{
    setPort(1, true);
    setStoredPort(1);
    // The runner is set on the class, not on one dialog, so it outlasts the run and is taken back
    // below.
    CTestDlg::SetSystemInfoRunner(&recordTsi);
    g_tsiCalls.clear();
    std::vector<bool> after;
    // COM1 is /dev/null here: the port does not open, the library's port warning shows once.
    run([&](CTestDlg& d) {
        d.SendMessage(WM_COMMAND, IDC_TSI, 0);
        d.SendMessage(WM_COMMAND, IDC_CONTROL_PANEL, 0);
        after = enabledControls(&d);
        d.EndDialog(IDCANCEL);
    });
    CTestDlg::SetSystemInfoRunner(nullptr);
    const std::vector<bool> none(4, false), all(4, true);
    ASSERT_EQ(g_tsiCalls.size(), 1u);
    EXPECT_EQ(g_tsiCalls[0].first, 1);
    EXPECT_EQ(g_tsiCalls[0].second, none);
    const auto shown = m_messages.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, MultiRes().GetMessage(15025));
    // States are noted once per message box, so the single port warning gives a single entry, with
    // all four controls off.
    EXPECT_EQ(m_messages.states, std::vector<std::vector<bool>>{none});
    EXPECT_EQ(after, all);
}

TEST_F(MainDialog, ControlPanelRunsThePanelAndComesBack)
{
    ASSERT_TRUE(startDevice());
    std::vector<bool> after, during;
    run([&](CTestDlg& d) {
        EXPECT_EQ(d.SelectedPort(), 70);
        // Must be armed before the command is sent: SendMessage does not return until the panel
        // has closed. The control states are noted just before the Close command is posted.
        pressInNextDialog(15030, 15058, &during);   // the panel's Close
        d.SendMessage(WM_COMMAND, IDC_CONTROL_PANEL, 0);
        after = enabledControls(&d);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(during, std::vector<bool>(4, false));
    EXPECT_EQ(after, std::vector<bool>(4, true));
    EXPECT_TRUE(m_messages.shown().empty());
    const auto commands = m_sim.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_STREQ(commands.front().kindName(), "Begin");
    EXPECT_STREQ(commands.back().kindName(), "EndTest");
    const auto writes = m_sim.paramWrites();
    // The write is looked for anywhere in the list, so its place among the uploads is left open.
    EXPECT_NE(std::find(writes.begin(), writes.end(), devsim::ParamWrite{2114, 0}), writes.end());
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const devsim::Command& c) { return std::string(c.kindName()) == "StartTest" && c.code == 0; }));
}

class StartUp : public AppFixture
{
};

TEST_F(StartUp, NoLanguageEndsTheProgramWithRisorseNonCaricate)
{
    struct Case { const char* lang; const char* pick; bool dialog; };
    const Case cases[] = {
        {"xx", nullptr, false},   // no such language, nothing picked
        {"xx", "en", true},       // the user picks English
        {"en", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // The fixture's constructor, or the row before, has already loaded a language; without the
        // reset the "xx" row would not start from nothing.
        MultiRes().Reset();
        m_messages.clear();
        ScopedEnv lang("TELLAN_LANG", c.lang);
        // Optional, because a row without a pick needs the variable absent. A set value ends with
        // its row.
        std::optional<ScopedEnv> pick;
        if (c.pick) pick.emplace("TELLAN_LANG_PICK", c.pick);
        else ::unsetenv("TELLAN_LANG_PICK");
        bool shown = false;
        QTimer close;
        // InitInstance blocks while the dialog is up, so a repeating timer waits for the dialog to
        // become visible and ends it. In the row without a language it finds none and shown stays
        // false.
        QObject::connect(&close, &QTimer::timeout, [&] {
            if (auto* d = dynamic_cast<CDialog*>(AfxGetMainWnd()); d && d->IsWindowVisible()) {
                shown = true;
                d->EndDialog(IDCANCEL);
            }
        });
        close.start(5);
        CTestApp app;
        // False in every row: a dialog program has finished its work by then and needs no message
        // loop. Success and failure differ in ExitInstance, 0 or 1.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(shown, c.dialog);
        const auto messages = m_messages.shown();
        if (c.dialog) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(app.ExitInstance(), 0);
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, L"Risorse non caricate");
            EXPECT_EQ(app.ExitInstance(), 1);
        }
    }
    MultiRes().Reset();
}

} // namespace

namespace {

// Every text of the shipped templates fits its control at 100 % and at 200 % (the font twice
// as large), since the layout follows the dialog font.
TEST_F(MainDialog, ShippedTemplatesKeepTheirTextsWhole)
{
    CMultiResHelper own(RES_MODULE, testResModule());
    for (UINT id : {UINT(IDD_ABOUTBOX), UINT(IDD_TEST_DIALOG)}) {
        const DialogTemplate* t = FindTemplate(id);
        ASSERT_NE(t, nullptr);
        for (int scale : {1, 2}) {
            const QFont font = DialogFont(t->face, t->pointSize * scale);
            // The base units come from the scaled font, so controls and text grow together. With a
            // base of 8 by 16 pixels, a control of 78 by 23 units measures 156 by 46, as a unit is
            // a quarter of the base width and an eighth of its height.
            const CSize base = DialogBaseUnits(font);
            const QFontMetrics fm(font);
            const CRect client = DialogUnitsToPixels(0, 0, t->cx, t->cy, base);
            for (const ControlTemplate& c : t->controls) {
                SCOPED_TRACE(testing::Message() << "dialog " << id << " at " << scale * 100 << " %, control " << c.id << " " << ToUtf8(c.text));
                const CRect r = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, base);
                EXPECT_LE(r.right, client.right);
                EXPECT_LE(r.bottom, client.bottom);
                // Placed after the bounds checks, so icons and controls without text must still
                // lie inside the dialog.
                if (c.kind == "icon" || c.text.empty()) continue;
                // The ampersand marks the access key and is not drawn, so it must not add to the
                // width.
                QString text = QString::fromStdWString(c.text).remove(QLatin1Char('&'));
                // Buttons keep room for their frame; texts need their own width.
                const int margin = c.kind.find("button") != std::string::npos ? 8 : 0;
                // The text is measured as one line; a control meant to wrap its text would fail
                // here. The margin stays 8 pixels at both scales.
                EXPECT_LE(fm.horizontalAdvance(text) + margin, r.Width());
                EXPECT_LE(fm.height(), r.Height());
            }
        }
    }
    EXPECT_TRUE(TemplateErrors().empty());
}

} // namespace
