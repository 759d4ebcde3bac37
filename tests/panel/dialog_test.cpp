// The panel's dialogs on the offscreen platform: the list control with check cells, the
// slider's notifications, the panel's keys, timer, chart and destruction, and the gain dialog,
// against the simulated device.
#include <gtest/gtest.h>

#include <QSlider>
#include <QStyleOptionSlider>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "brevan/calibsignal.h"
#include "brevan/panel/gaindlg.h"
#include "brevan/params.h"
#include "brevan_strings.h"
#include "command_log.h"
#include "dialog_support.h"
#include "panel_support.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/ui/dlgtemplate.h"
#include "support/profile.h"

using namespace tellan::paneltest;

namespace {

using Writes = std::vector<devsim::ParamWrite>;

std::string utf8(const CString& s)
{
    return ToUtf8(s);
}

// ---- the list control and the slider in a dialog of their own

const char* const kControls = R"(
[dialog 9300]
size = 240 130
caption = "Controls"
font = 8 "MS Shell Dlg"
style = caption sysmenu modalframe
combolist  100  5   5   230  80  ""
slider     101  5   92  150  16  ""  autoticks
edittext   102  160 94  40   12  ""
)";

class ControlsDialog : public CDialog
{
public:
    ControlsDialog() : CDialog(9300)
    {
        onNotify(100, CLN_CHECKCHANGED, [this](NMHDR* h, LRESULT*) {
            auto* n = reinterpret_cast<NMCOMBOLIST*>(h);
            notified.push_back({n->row, n->column, int(n->oldData), int(n->newData), int(list.GetItemData(n->row, n->column))});
        });
        onNotify(101, NM_CUSTOMDRAW, [this](NMHDR*, LRESULT*) { ++drawn; });
        onNotify(101, NM_RELEASEDCAPTURE, [this](NMHDR*, LRESULT*) { scrolls.push_back(-1); });
    }
    void OnHScroll(UINT code, UINT pos, CWnd* bar) override
    {
        EXPECT_EQ(bar ? bar->GetDlgCtrlID() : 0, 101);
        scrolls.push_back(int(code));
        positions.push_back(int(pos));
        atScroll.push_back(slider.GetPos());
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        list.SubclassHandle(GetDlgItemHandle(100)); // a view only: the control's own wrapper notifies
        slider.SubclassHandle(GetDlgItemHandle(101));
        return TRUE;
    }
    struct Note
    {
        int row, column, oldData, newData, dataWhenNotified;
        bool operator==(const Note&) const = default;
    };
    CComboList list;
    CSliderCtrl slider;
    std::vector<Note> notified;
    std::vector<int> scrolls, positions, atScroll;
    int drawn = 0;
};

// A list member that subclasses the control and hears of the toggles itself.
struct ListWithOverride : CComboList
{
    void OnCheckChanged(int row, int column, DWORD oldData, DWORD newData) override
    {
        seen.push_back({row, column, int(oldData), int(newData), int(GetItemData(row, column))});
    }
    std::vector<ControlsDialog::Note> seen;
};

class ControlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { tellan::ui::RegisterTemplateText("PanelControlsTest", "controls.dlg", kControls); }
};

void mouseClick(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(at), global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void key(QWidget* target, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST_F(ControlsTest, TheListKeepsTextAndDataPerCellAndACheckCellToggledByTheUserNotifiesWithItsNewState)
{
    ControlsDialog d;
    ListWithOverride member;
    EXPECT_TRUE(tellan::ui::TemplateErrors().empty());
    runModalDialog(d, [&] {
        CComboList& l = d.list;
        EXPECT_EQ(l.InsertColumn(0, L"Name", LVCFMT_LEFT, 100), 0);
        EXPECT_EQ(l.InsertColumn(1, L"On", LVCFMT_CENTER, 40), 1);
        EXPECT_EQ(l.InsertColumn(2, L"Chart", LVCFMT_CENTER, 40), 2);
        EXPECT_TRUE(l.SetCellKind(1, CL_KIND_CHECK));
        EXPECT_TRUE(l.SetCellKind(2, CL_KIND_CHECK));
        EXPECT_FALSE(l.SetCellKind(3, CL_KIND_CHECK));
        EXPECT_FALSE(l.SetCellKind(0, 7));
        EXPECT_EQ(l.GetCellKind(1), CL_KIND_CHECK);
        EXPECT_EQ(l.GetCellKind(0), CL_KIND_TEXT);
        EXPECT_EQ(l.GetCellKind(5), -1);
        EXPECT_EQ(l.GetColumnWidth(0), 100);
        l.SetListStyles(3);
        EXPECT_EQ(l.GetListStyles(), 3u);
        for (const wchar_t* name : {L"O2", L"CO2", L"Flow"}) l.InsertItem(l.GetItemCount(), name);
        EXPECT_EQ(l.InsertItem(0, L"First"), 0); // rows move down
        EXPECT_EQ(l.GetItemCount(), 4);
        EXPECT_EQ(utf8(l.GetItemText(1, 0)), "O2");
        EXPECT_TRUE(l.SetItemData(1, 0, 0xDEADBEEF));
        EXPECT_EQ(l.GetItemData(1, 0), 0xDEADBEEFu);
        EXPECT_TRUE(l.SetItemText(1, 2, L"x"));
        EXPECT_EQ(utf8(l.GetItemText(1, 2)), "x");
        // Out of range: nothing written, empty answers.
        EXPECT_FALSE(l.SetItemText(4, 0, L"no"));
        EXPECT_FALSE(l.SetItemData(0, 3, 1));
        EXPECT_EQ(l.GetItemData(-1, 0), 0u);
        EXPECT_EQ(utf8(l.GetItemText(0, 9)), "");
        // A program's SetItemData on a check cell is silent.
        l.SetItemData(2, 1, 1);
        EXPECT_TRUE(d.notified.empty());

        // The user clicks the check of row 1, column 1, then the one already set (row 2).
        auto* table = qobject_cast<QTableWidget*>(l.widget());
        ASSERT_NE(table, nullptr);
        mouseClick(table->viewport(), table->visualRect(table->model()->index(1, 1)).center());
        mouseClick(table->viewport(), table->visualRect(table->model()->index(2, 1)).center());
        // A click on a text cell or with the other button toggles nothing.
        mouseClick(table->viewport(), table->visualRect(table->model()->index(1, 0)).center());
        mouseClick(table->viewport(), table->visualRect(table->model()->index(3, 2)).center(), Qt::RightButton);
        // The space bar on the current check cell.
        table->setCurrentCell(3, 2);
        key(table, Qt::Key_Space);
        EXPECT_EQ(d.notified, (std::vector<ControlsDialog::Note>{{1, 1, 0, 1, 1}, {2, 1, 1, 0, 0}, {3, 2, 0, 1, 1}}));
        EXPECT_FALSE(l.ToggleCheck(0, 0));

        // A member that subclasses the control hears of the toggles instead of the parent.
        ASSERT_TRUE(member.SubclassDlgItem(100, &d));
        EXPECT_FALSE(member.SubclassDlgItem(101, &d)); // a slider is no list
        EXPECT_TRUE(member.ToggleCheck(0, 2));
        EXPECT_EQ(member.seen, (std::vector<ControlsDialog::Note>{{0, 2, 0, 1, 1}}));
        EXPECT_EQ(d.notified.size(), 3u);
        EXPECT_TRUE(l.DeleteItem(0));
        EXPECT_TRUE(l.DeleteAllItems());
        EXPECT_EQ(l.GetItemCount(), 0);
        d.EndDialog(IDOK);
    });
    // The window went first: the member and its views answer as an empty control.
    EXPECT_EQ(member.GetItemCount(), 0);
    EXPECT_FALSE(member.ToggleCheck(0, 1));
}

TEST_F(ControlsTest, TheSliderKeepsItsRangeAndTellsItsParentOfDrawingScrollingAndRelease)
{
    ControlsDialog d;
    runModalDialog(d, [&] {
        CSliderCtrl& s = d.slider;
        s.SetRange(100, 1000);
        s.SetTicFreq(50);
        EXPECT_EQ(s.GetRangeMin(), 100);
        EXPECT_EQ(s.GetRangeMax(), 1000);
        EXPECT_EQ(s.GetTicFreq(), 50);
        EXPECT_EQ(s.GetPageSize(), 180);
        s.SetPos(50);
        EXPECT_EQ(s.GetPos(), 100);
        s.SetPos(1200);
        EXPECT_EQ(s.GetPos(), 1000);
        s.SetPos(250);
        // A position set by the program notifies nothing but the drawing that follows.
        const int drawn = d.drawn;
        EXPECT_TRUE(runUntil([&] { return d.drawn > drawn; }));
        EXPECT_TRUE(d.scrolls.empty());

        QWidget* w = s.widget();
        w->setFocus();
        key(w, Qt::Key_Right);
        EXPECT_EQ(d.scrolls, (std::vector<int>{TB_LINEDOWN, TB_ENDTRACK}));
        EXPECT_EQ(d.atScroll, (std::vector<int>{251, 251})); // GetPos already has the new position
        EXPECT_EQ(s.GetPos(), 251);
        d.scrolls.clear();
        d.atScroll.clear();
        // A click beside the thumb pages towards it; the release ends the scroll and the capture.
        auto* q = qobject_cast<QSlider*>(w);
        ASSERT_NE(q, nullptr);
        QStyleOptionSlider opt;
        opt.initFrom(q);
        opt.orientation = q->orientation();
        opt.minimum = q->minimum();
        opt.maximum = q->maximum();
        opt.sliderPosition = q->sliderPosition();
        opt.tickPosition = q->tickPosition();
        const QRect groove = q->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, q);
        mouseClick(w, QPoint(groove.left() + groove.width() * 3 / 4, groove.center().y()));
        ASSERT_EQ(d.scrolls, (std::vector<int>{TB_PAGEDOWN, TB_ENDTRACK, -1}));
        EXPECT_EQ(d.atScroll.front(), 251 + 180);
        // A wheel step moves the slider and ends its scroll, so that the parent acts on it.
        d.scrolls.clear();
        d.atScroll.clear();
        const int beforeWheel = s.GetPos();
        const QPoint at = groove.center();
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        EXPECT_NE(s.GetPos(), beforeWheel);
        ASSERT_FALSE(d.scrolls.empty());
        EXPECT_EQ(d.scrolls.back(), TB_ENDTRACK);
        EXPECT_EQ(d.atScroll.back(), s.GetPos());
        d.EndDialog(IDOK);
    });
}

// The panel's sink keeps few samples waiting in the window's queue, so that a message posted
// after them (a command, a probe) is neither refused nor kept waiting.
TEST(PanelSampleSink, KeepsAtMostItsBoundInTheWindowsQueueAndNoneForNoWindow)
{
    QWidget host;
    CWnd window;
    ASSERT_TRUE(window.Attach(&host));
    CPanelSampleSink sink;
    EXPECT_FALSE(sink.Post(WM_SIGNAL_SAMPLE, 13, 1)); // no window yet
    sink.SetWindow(window.m_hWnd);
    for (std::uint32_t i = 0; i < CPanelSampleSink::kMaxInFlight; ++i) ASSERT_TRUE(sink.Post(WM_SIGNAL_SAMPLE, 13, 1)) << i;
    EXPECT_FALSE(sink.Post(WM_SIGNAL_SAMPLE, 13, 1));
    EXPECT_EQ(tellan::ui::PendingPosts(window.m_hWnd), CPanelSampleSink::kMaxInFlight);
    EXPECT_TRUE(::PostMessage(window.m_hWnd, WM_APP, 0, 0)); // room for other messages
    sink.Handled();
    EXPECT_TRUE(sink.Post(WM_SIGNAL_SAMPLE, 13, 1));
    EXPECT_EQ(sink.InFlight(), CPanelSampleSink::kMaxInFlight);
    const HWND gone = window.Detach();
    sink.SetWindow(gone); // a window that went refuses, and counts nothing as waiting
    EXPECT_FALSE(sink.Post(WM_SIGNAL_SAMPLE, 13, 1));
    EXPECT_EQ(sink.InFlight(), 0u);
    QCoreApplication::processEvents();
}

// ---- the control panel and the gain dialog against the simulated device

class DialogTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        MultiRes().SetDLSLanguage(brevanResModule(), 0, 0);
        ASSERT_TRUE(m_pft.PrepareControlPanel());
        sim().clearCommands();
    }
    // Runs the panel; `act` is called once it is shown.  Returns DoModal's result.
    INT_PTR runPanel(CControlPanel& panel, const std::function<void(CControlPanel&)>& act)
    {
        WhenShown shown(CControlPanel::IDD, [&](CDialog& d) { act(static_cast<CControlPanel&>(d)); });
        const INT_PTR result = panel.DoModal();
        EXPECT_TRUE(shown.fired());
        return result;
    }
    static bool visible(CWnd& w) { return w.m_hWnd && w.IsWindowVisible(); }
};

TEST_F(DialogTest, EnterEscapeAndTheCloseBoxLeaveThePanelOpenAndCloseEndsItWithZero)
{
    const std::string fileBefore = m_dir.read("CalibPFT.ini");
    CControlPanel panel(nullptr, m_pft.link(), m_pft.port());
    const INT_PTR result = runPanel(panel, [&](CControlPanel& p) {
        QWidget* w = p.widget();
        p.List().widget()->setFocus(); // no push button has the focus
        for (int k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) key(w, k);
        w->close();                                   // the close box
        p.SendMessage(WM_SYSCOMMAND, SC_CLOSE);       // the system menu's Close
        p.SendMessage(WM_COMMAND, IDOK);
        p.SendMessage(WM_COMMAND, IDCANCEL);
        EXPECT_TRUE(runUntil([&] { return p.SamplesHandled() > 0; }));
        EXPECT_TRUE(visible(p));
        EXPECT_FALSE(p.ended());
        // The slider fields follow their sliders once they are drawn.
        EXPECT_TRUE(runUntil([&] {
            CString rate;
            p.GetDlgItemText(IDC_PANEL_TIMER_RATE_EDIT, rate);
            return rate == L"250";
        }));
        sim().clearCommands();
        click(p, IDC_PANEL_CLOSE);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(describeAll(sim().commands()), std::vector<std::string>{"end"});
    // What the start showed is what the file holds: saving it changes nothing.
    EXPECT_EQ(m_dir.read("CalibPFT.ini"), fileBefore);
    EXPECT_FALSE(panel.m_hWnd);
    EXPECT_TRUE(panel.Core().Acquisition().Finished());
}

TEST_F(DialogTest, TimerOneClosesThePanelAndThenPostsCommand9002ToTheParent)
{
    QWidget host;
    CWnd parent;
    ASSERT_TRUE(parent.Attach(&host));
    std::vector<std::string> order;
    parent.onCommand(CControlPanel::kClosedCommand, [&] { order.push_back("9002"); }, 0);
    CControlPanel panel(&parent, m_pft.link(), m_pft.port());
    const INT_PTR result = runPanel(panel, [&](CControlPanel& p) {
        p.SetTimer(7, 1);   // other timers are ignored
        EXPECT_TRUE(runUntil([&] { return p.SamplesHandled() > 2; }));
        EXPECT_FALSE(p.ended());
        sim().clearCommands();
        p.SetTimer(CControlPanel::kCloseTimer, 1);
    });
    order.push_back("ended");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(describeAll(sim().commands()), std::vector<std::string>{"end"});
    // Posted: the parent gets it from its event loop, after the panel has gone.
    EXPECT_TRUE(runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"ended", "9002"}));
    parent.Detach();

    // Without a parent nothing is posted, and closing works the same.
    CControlPanel orphan(nullptr, m_pft.link(), m_pft.port());
    EXPECT_EQ(runPanel(orphan, [&](CControlPanel& p) { p.SetTimer(CControlPanel::kCloseTimer, 1); }), 0);
}

// The switches' captions are written in English by their clicks; a language that translated
// the template's caption would show a switch changing language at its first click.
TEST(PanelTemplate, TheSwitchesCaptionsStayTheCodesTextsInEveryLanguage)
{
    const tellan::ui::DialogTemplate* panel = tellan::ui::FindTemplate(CControlPanel::IDD);
    ASSERT_NE(panel, nullptr);
    const int switches[] = {IDC_PANEL_SWITCH_1, IDC_PANEL_SWITCH_28, IDC_PANEL_SWITCH_25, IDC_PANEL_SWITCH_6,
                            IDC_PANEL_SWITCH_27, IDC_PANEL_SWITCH_26, IDC_PANEL_O2_RANGE, IDC_PANEL_RAW};
    int languages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tellan::test::sourceResources() / "lang")) {
        if (entry.path().extension() != ".ini") continue;
        ++languages;
        CIni language(entry.path().wstring());
        for (int id : switches) {
            const auto control = std::find_if(panel->controls.begin(), panel->controls.end(),
                                              [id](const tellan::ui::ControlTemplate& c) { return c.id == id; });
            ASSERT_NE(control, panel->controls.end()) << id;
            const CString shown = language.GetProfileStringW(L"Dialog 15030", control->text.c_str(), control->text.c_str());
            EXPECT_EQ(utf8(shown), utf8(control->text)) << entry.path().filename() << " " << id;
        }
    }
    EXPECT_GE(languages, 2);
}

TEST_F(DialogTest, TheSignalListHasTheFiveColumnsOfItsTable)
{
    struct Column
    {
        const char* header; // language message 15101 + column
        int width;          // 0: sized to its header
        Qt::Alignment align;
        int kind;
    };
    const Column columns[] = {
        {"Signal", 150, Qt::AlignLeft, CL_KIND_TEXT},
        {"Value", 60, Qt::AlignRight, CL_KIND_TEXT},
        {"Unit", 60, Qt::AlignHCenter, CL_KIND_TEXT},
        {"Enabled", 55, Qt::AlignHCenter, CL_KIND_CHECK},
        {"Chart", 0, Qt::AlignHCenter, CL_KIND_CHECK},
    };
    CControlPanel panel(nullptr, m_pft.link(), m_pft.port());
    runPanel(panel, [&](CControlPanel& p) {
        CCalibList& list = p.List();
        auto* table = qobject_cast<QTableWidget*>(list.widget());
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(list.GetColumnCount(), int(std::size(columns)));
        EXPECT_EQ(list.GetListStyles(), 3u);
        for (int c = 0; c < int(std::size(columns)); ++c) {
            SCOPED_TRACE(c);
            const Column& want = columns[c];
            QTableWidgetItem* header = table->horizontalHeaderItem(c);
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->text().toStdString(), want.header);
            EXPECT_EQ(list.GetCellKind(c), want.kind);
            if (want.width) EXPECT_EQ(list.GetColumnWidth(c), want.width);
            else EXPECT_GE(list.GetColumnWidth(c), table->fontMetrics().horizontalAdvance(header->text()));
            QTableWidgetItem* cell = table->item(0, c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(Qt::Alignment(cell->textAlignment()) & Qt::AlignHorizontal_Mask, want.align);
        }
        click(p, IDC_PANEL_CLOSE);
    });
}

TEST_F(DialogTest, TheChartCheckChoosesTheSignalAndTheChartControlShowsTheFullDrawingOfItsSweep)
{
    CControlPanel panel(nullptr, m_pft.link(), m_pft.port());
    runPanel(panel, [&](CControlPanel& p) {
        CCalibList& list = p.List();
        ASSERT_EQ(list.GetItemData(9, COL_NAME), 13u);
        EXPECT_EQ(utf8(list.GetItemText(0, COL_NAME)), "Mouth pressure");
        EXPECT_EQ(list.GetCellKind(COL_ENABLE), CL_KIND_CHECK);
        EXPECT_EQ(list.GetCellKind(COL_CHART), CL_KIND_CHECK);
        EXPECT_EQ(list.GetColumnWidth(COL_NAME), 150);
        EXPECT_EQ(list.GetListStyles(), 3u);
        ASSERT_TRUE(list.ToggleCheck(9, COL_CHART)); // as the user's click
        EXPECT_EQ(g_wChartCode, 13);
        EXPECT_EQ(list.SelectedRow(), 9);
        ASSERT_TRUE(runUntil([&] { return p.Core().Points() >= 20; }));
        // Samples held back: the sweep stands still, and the control shows it as drawn whole.
        p.Core().SetAcquire(false);
        drainEvents(p.m_hWnd);
        const int points = p.Core().Points();
        CBackingWidget* frame = tellan::ui::BackingWidgetFromHandle(p.GetDlgItemHandle(IDC_PANEL_CHART));
        ASSERT_NE(frame, nullptr);
        const QImage shown = frame->backingImage().copy();
        QImage full(shown.size(), QImage::Format_RGB32);
        const COLORREF bg = GetSysColor(COLOR_WINDOW);
        full.fill(QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
        {
            CImageDC dc(full);
            p.Core().DrawChart(dc, CRect(0, 0, full.width(), full.height()));
        }
        EXPECT_EQ(p.Core().Points(), points);
        int diff = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) diff += full.pixel(x, y) != shown.pixel(x, y);
        EXPECT_EQ(diff, 0);
        // Clicking the chosen one again clears the choice.
        ASSERT_TRUE(list.ToggleCheck(9, COL_CHART));
        EXPECT_EQ(g_wChartCode, CHART_CODE_NONE);
        EXPECT_EQ(list.GetItemData(9, COL_CHART), 0u);
        // Clearing an enable check sends the new list and empties the row's value.
        sim().clearCommands();
        ASSERT_TRUE(list.ToggleCheck(0, COL_ENABLE));
        EXPECT_EQ(describeAll(sim().commands()), (std::vector<std::string>{"mode 2,2", "data 0x2003: 0c 0d 1e 20"}));
        EXPECT_EQ(utf8(list.GetItemText(0, COL_VALUE)), "");
        p.Core().SetAcquire(true);
        click(p, IDC_PANEL_CLOSE);
    });
}

// The commands through the dialog's own controls: a click on a switch, Enter in an edit field
// pressing its Set button, a slider let go, and the last command in the status line.
TEST_F(DialogTest, TheDialogsControlsDriveTheCommandsAndTheStatusLineShowsTheLastOne)
{
    CControlPanel panel(nullptr, m_pft.link(), m_pft.port());
    runPanel(panel, [&](CControlPanel& p) {
        sim().clearCommands();
        click(p, IDC_PANEL_GROUP_B2);
        EXPECT_EQ(describeAll(sim().commands()), (std::vector<std::string>{"0x849=0", "open 17", "0x847=2"}));
        EXPECT_EQ(p.IsDlgButtonChecked(IDC_PANEL_GROUP_A3), UINT(BST_CHECKED));
        CString status;
        p.GetDlgItemText(IDC_PANEL_STATUS, status);
        EXPECT_NE(utf8(status).find("Last sent: 0x847 = 2"), std::string::npos) << utf8(status);

        // Enter in a field presses its Set button; elsewhere it does nothing.
        sim().clearCommands();
        CWnd* edit = p.GetDlgItem(IDC_PANEL_CH4_TRIMMER_EDIT);
        ASSERT_NE(edit, nullptr);
        edit->SetWindowText(L"123");
        edit->SetFocus();
        key(edit->widget(), Qt::Key_Return);
        EXPECT_EQ(describeAll(sim().commands()), std::vector<std::string>{"0x820=123"});
        CSliderCtrl ch4;
        ch4.SubclassHandle(p.GetDlgItemHandle(IDC_PANEL_CH4_TRIMMER));
        EXPECT_EQ(ch4.GetPos(), 123);
        p.List().widget()->setFocus();
        sim().clearCommands();
        key(p.widget(), Qt::Key_Return);
        EXPECT_TRUE(sim().commands().empty());

        // A click beside the timer rate's thumb: the end of the scroll and the release of the
        // mouse each send the position.
        CSliderCtrl rate;
        rate.SubclassHandle(p.GetDlgItemHandle(IDC_PANEL_TIMER_RATE));
        auto* q = qobject_cast<QSlider*>(rate.widget());
        ASSERT_NE(q, nullptr);
        QStyleOptionSlider opt;
        opt.initFrom(q);
        opt.orientation = q->orientation();
        opt.minimum = q->minimum();
        opt.maximum = q->maximum();
        opt.sliderPosition = q->sliderPosition();
        opt.tickPosition = q->tickPosition();
        const QRect groove = q->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, q);
        sim().clearCommands();
        mouseClick(q, QPoint(groove.right() - 2, groove.center().y()));
        const std::string expected = "0x801=" + std::to_string(rate.GetPos());
        EXPECT_GT(rate.GetPos(), 250);
        EXPECT_EQ(describeAll(sim().commands()), (std::vector<std::string>{expected, expected}));
        // Its field follows once the slider is drawn again.
        EXPECT_TRUE(runUntil([&] {
            CString shown;
            p.GetDlgItemText(IDC_PANEL_TIMER_RATE_EDIT, shown);
            return utf8(shown) == std::to_string(rate.GetPos());
        }));
        click(p, IDC_PANEL_CLOSE);
    });
}

// The thread goes on posting after the window has gone (the panel ended without its closing
// sequence); nothing reaches the panel, also once it is destroyed (run under AddressSanitizer).
TEST_F(DialogTest, NoSampleReachesAPanelWhoseWindowOrObjectIsGone)
{
    auto panel = std::make_unique<CControlPanel>(nullptr, m_pft.link(), m_pft.port());
    std::uint64_t handled = 0;
    runPanel(*panel, [&](CControlPanel& p) {
        EXPECT_TRUE(runUntil([&] { return p.SamplesHandled() > 5; }));
        p.EndDialog(0);
    });
    handled = panel->SamplesHandled();
    ASSERT_TRUE(panel->Core().Acquisition().IsRunning());
    // Later samples are posted to no window: refused and dropped.
    const std::uint64_t refused = panel->Core().Acquisition().Refused();
    EXPECT_TRUE(runUntil([&] { return panel->Core().Acquisition().Refused() > refused + 3; }));
    EXPECT_EQ(panel->SamplesHandled(), handled);
    panel.reset(); // joins the thread while the device still streams
    QCoreApplication::processEvents();
    m_pft.EndTest();
}

TEST_F(DialogTest, TheGainDialogReadsTheChosenSignalAndAppliesItsFields)
{
    const unsigned short o2 = 13 * 64;
    sim().setParam(o2 + SUBPAR_GAIN_INS, 1100);
    sim().setParam(o2 + SUBPAR_GAIN_EXP, 900);
    sim().setParam(o2 + SUBPAR_ZERO, 50001);
    sim().setParam(o2 + SUBPAR_AVERAGE, 4);
    sim().setParam(o2 + SUBPAR_DELAY, 2);
    tellan::ScriptedMessages messages;
    CModifyGainLBDlg dialog(nullptr, m_pft.link(), m_pft.port());
    WhenShown shown(CModifyGainLBDlg::IDD, [&](CDialog& d) {
        auto& g = static_cast<CModifyGainLBDlg&>(d);
        // The offered signals in file order: code 9 too, not 5, 6, 11, 25, 27 or 28.
        std::vector<unsigned> codes;
        for (int i = 0; i < g.m_combo.GetCount(); ++i) codes.push_back(unsigned(g.m_combo.GetItemData(i)));
        EXPECT_EQ(codes.size(), 22u); // the 21 listed signals and 9
        EXPECT_NE(std::find(codes.begin(), codes.end(), 9u), codes.end());
        for (unsigned skipped : {5u, 6u, 11u, 25u, 27u, 28u}) EXPECT_EQ(std::count(codes.begin(), codes.end(), skipped), 0) << skipped;
        EXPECT_EQ(g.m_combo.GetCurSel(), 0);
        // Choosing O2 reads its five values; a base line above 50000 is negative.
        const int item = g.m_combo.FindStringExact(-1, L"O2");
        ASSERT_GE(item, 0);
        g.m_combo.SetCurSel(item);
        sim().clearCommands();
        g.SendMessage(WM_COMMAND, MAKEWPARAM(CModifyGainLBDlg::IDC_GAIN_SIGNAL, CBN_SELCHANGE));
        const std::vector<std::pair<int, const char*>> read = {
            {CModifyGainLBDlg::IDC_GAIN_INS, "1100"},  {CModifyGainLBDlg::IDC_GAIN_EXP, "900"},
            {CModifyGainLBDlg::IDC_GAIN_BASE_LINE, "-15535"}, {CModifyGainLBDlg::IDC_GAIN_AVERAGE, "4"},
            {CModifyGainLBDlg::IDC_GAIN_DELAY, "2"}};
        for (const auto& [id, text] : read) {
            CString s;
            g.GetDlgItemText(id, s);
            EXPECT_EQ(utf8(s), text) << id;
        }
        EXPECT_EQ(sim().commands().size(), 5u);

        // A field that is no number is named and nothing is written.
        sim().clearCommands();
        g.SetDlgItemText(CModifyGainLBDlg::IDC_GAIN_AVERAGE, L"4x");
        click(g, CModifyGainLBDlg::IDC_GAIN_APPLY);
        ASSERT_EQ(messages.shown().size(), 1u);
        EXPECT_EQ(utf8(messages.shown()[0].text), "Please enter a whole number between -32768 and 65535 for Average.");
        g.SetDlgItemText(CModifyGainLBDlg::IDC_GAIN_AVERAGE, L"70000");
        click(g, CModifyGainLBDlg::IDC_GAIN_APPLY);
        EXPECT_EQ(messages.shown().size(), 2u);
        EXPECT_TRUE(sim().commands().empty());

        // Apply: the five values to the device in their order and into the signal's section.
        g.SetDlgItemText(CModifyGainLBDlg::IDC_GAIN_INS, L"1200");
        g.SetDlgItemText(CModifyGainLBDlg::IDC_GAIN_BASE_LINE, L"-20");
        g.SetDlgItemText(CModifyGainLBDlg::IDC_GAIN_AVERAGE, L"6");
        click(g, CModifyGainLBDlg::IDC_GAIN_APPLY);
        EXPECT_EQ(sim().paramWrites(), (Writes{{843, 1200}, {844, 900}, {845, 0xFFEC}, {841, 6}, {842, 2}}));
        EXPECT_EQ(g.m_nCode, 13);
        EXPECT_TRUE(visible(g)); // stays open
        g.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    CIni ini((std::filesystem::path(std::getenv("TELLAN_PROGRAM_DIR")) / "CalibPFT.ini").wstring());
    CCalibSignal signal;
    ASSERT_TRUE(signal.LoadByCode(13, ini));
    EXPECT_EQ(signal.GetGainIns(), 1200);
    EXPECT_EQ(signal.GetBaseLine(), -20);
    EXPECT_EQ(signal.GetAverage(), 6);
}

TEST_F(DialogTest, WhileTheGainDialogIsOpenThePanelsValuesStandStill)
{
    CControlPanel panel(nullptr, m_pft.link(), m_pft.port());
    runPanel(panel, [&](CControlPanel& p) {
        EXPECT_TRUE(runUntil([&] { return p.SamplesHandled() > 0; }));
        WhenShown gain(CModifyGainLBDlg::IDD, [&](CDialog& g) {
            EXPECT_FALSE(p.Core().Acquisition().IsAcquiring());
            drainEvents(p.m_hWnd);
            const std::uint64_t handled = p.SamplesHandled();
            const std::uint64_t received = p.Core().Acquisition().Received();
            EXPECT_TRUE(runUntil([&] { return p.Core().Acquisition().Received() > received + 5; }));
            EXPECT_EQ(p.SamplesHandled(), handled);
            g.SendMessage(WM_COMMAND, IDCANCEL);
        });
        click(p, IDC_PANEL_GAIN);
        EXPECT_TRUE(gain.fired());
        EXPECT_TRUE(p.Core().Acquisition().IsAcquiring());
        const std::uint64_t handled = p.SamplesHandled();
        EXPECT_TRUE(runUntil([&] { return p.SamplesHandled() > handled; }));
        click(p, IDC_PANEL_CLOSE);
    });
}

} // namespace
