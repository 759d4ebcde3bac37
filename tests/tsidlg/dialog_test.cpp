// The system information dialog against the simulated device: opening and its failures, the two
// pages' fields and formats, page changes, Save Report, Initialization and closing.
#include <fstream>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <vector>

#include "platform/multires.h"
#include "test_strings.h"
#include "tsi/report.h"
#include "tsidlg_fixture.h"

using namespace tellan;
using namespace tellan::test;

namespace {

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct OpenCall
{
    std::string type;
    std::vector<int> args;
    bool operator==(const OpenCall&) const = default;
};
#define expectPage(d, i) do { SCOPED_TRACE("page check"); expectPageAt(d, i); } while (0)
void PrintTo(const OpenCall& c, std::ostream* os)
{
    *os << c.type;
    for (int a : c.args) *os << " " << a;
}

// Port objects that note how they were opened.
tsi::CTsiSession::PortFactory recording(std::vector<OpenCall>* log)
{
    struct Usb : CDevUSB
    {
        explicit Usb(std::vector<OpenCall>* log) : log(log) {}
        bool OpenDevice(int index, int rx, int tx) override
        {
            log->push_back({"USB", {index, rx, tx}});
            return CDevUSB::OpenDevice(index, rx, tx);
        }
        std::vector<OpenCall>* log;
    };
    struct Serial : CDevRS232
    {
        explicit Serial(std::vector<OpenCall>* log) : log(log) {}
        bool OpenDevice(int port, int mode, int rx, int tx) override
        {
            log->push_back({"RS232", {port, mode, rx, tx}});
            return CDevRS232::OpenDevice(port, mode, rx, tx);
        }
        std::vector<OpenCall>* log;
    };
    return {[log] { return std::make_unique<Usb>(log); }, [log] { return std::make_unique<Serial>(log); }};
}

QRect geometry(CWnd* w)
{
    return w && w->widget() ? w->widget()->geometry() : QRect();
}

QTabBar* tabBar(CDialog& d)
{
    QWidget* tab = d.GetDlgItem(CTsiDlg::IDC_TAB) ? d.GetDlgItem(CTsiDlg::IDC_TAB)->widget() : nullptr;
    return tab ? tab->findChild<QTabBar*>() : nullptr;
}

// Expects page `index` shown at the page rectangle, the other hidden, and its tab selected.
void expectPageAt(CTsiDlg& d, int index)
{
    CDialog* shown = index == 0 ? static_cast<CDialog*>(d.InfoPage()) : d.StatisticsPage();
    CDialog* hidden = index == 0 ? static_cast<CDialog*>(d.StatisticsPage()) : d.InfoPage();
    const CTsiDlg::PageRect& r = d.GetPageRect();
    EXPECT_TRUE(shown->IsWindowVisible()) << "page " << index;
    EXPECT_FALSE(hidden->IsWindowVisible()) << "page " << 1 - index;
    EXPECT_EQ(geometry(shown), QRect(r.x, r.y, r.cx, r.cy));
    EXPECT_EQ(d.Tabs().GetCurSel(), index);
}

} // namespace

struct OpenCase
{
    int port;
    OpenCall expected;
};
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << "port " << c.port;
}

class Opening : public TsiDialog, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(Opening, OpensReadsSendsTheTimeAndShowsTheInfoPage)
{
    std::vector<OpenCall> log;
    auto dlg = dialog(GetParam().port, recording(&log));
    const INT_PTR result = runModal(*dlg, [&](CDialog& d) {
        auto& t = static_cast<CTsiDlg&>(d);
        EXPECT_TRUE(ui::TemplateErrors().empty());
        EXPECT_EQ(d.GetWindowText(), L"Tellan System Information 2.1");
        EXPECT_EQ(log, std::vector<OpenCall>{GetParam().expected});
        EXPECT_EQ(t.Session().Dravo()->SetTimeout(tsi::kTimeout), tsi::kTimeout);
        // The page rectangle: fixed corner, the tab control's size less 4 and 25.
        CRect tab;
        t.Tabs().GetWindowRect(&tab);
        EXPECT_EQ(t.GetPageRect(), (CTsiDlg::PageRect{21, 122, tab.Width() - 4, tab.Height() - 25}));
        ASSERT_NE(tabBar(d), nullptr);
        ASSERT_EQ(tabBar(d)->count(), 2);
        EXPECT_EQ(tabBar(d)->tabText(0), "&Device Info");
        EXPECT_EQ(tabBar(d)->tabText(1), "&Statistics");
        expectPage(t, 0);
        // Both pages are children of the dialog, without a frame.
        EXPECT_EQ(t.InfoPage()->GetParent(), &d);
        EXPECT_EQ(t.StatisticsPage()->GetParent(), &d);
        click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(requests(), (std::vector<std::string>{"Begin", "Query 8201", "Query 12304", "Query 2129", "SendData 8204"}));
    EXPECT_EQ(m_sim.programFileName(), "micropro.pfn");
    EXPECT_EQ(m_sim.beginMode(), 9);
    EXPECT_EQ(m_sim.lastDateTime(), "05/03/2024 09:07:01");

    // Nothing is sent when the dialog goes, and it closes the port: another dialog opens it again.
    dlg.reset();
    EXPECT_EQ(m_sim.commands().size(), 5u);
    auto again = dialog(GetParam().port);
    EXPECT_EQ(runModal(*again, [](CDialog& d) { d.EndDialog(IDCANCEL); }), IDCANCEL);
    EXPECT_TRUE(shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Ports, Opening,
                         ::testing::Values(OpenCase{70, {"USB", {1, 8192, 8192}}},
                                           OpenCase{3, {"RS232", {3, 3, 8192, 8192}}}),
                         [](const auto& info) { return "Port" + std::to_string(info.param.port); });

TEST_F(TsiDialog, APortThatDoesNotOpenSaysSoAndEndsTheDialog)
{
    ScopedEnv com4("TELLAN_PORT_COM4", (m_dir.path() / "no-such-tty").string());
    std::vector<OpenCall> log;
    auto dlg = dialog(4, recording(&log));
    bool wasShown = false;
    EXPECT_EQ(runModal(*dlg, [&](CDialog&) { wasShown = true; }), IDOK);
    EXPECT_FALSE(wasShown);
    EXPECT_EQ(log, (std::vector<OpenCall>{{"RS232", {4, 3, 8192, 8192}}}));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Communication Error.\nPlease check communication port.");
    EXPECT_EQ(shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(dlg->InfoPage(), nullptr);
    EXPECT_EQ(dlg->StatisticsPage(), nullptr);
    EXPECT_EQ(dlg->Session().Port(), nullptr);
    EXPECT_TRUE(m_sim.commands().empty());
}

TEST_F(TsiDialog, CommunicationThatDoesNotBeginLeavesTheInfoPageEmptyAndSaveReportWorking)
{
    devsim::Faults silent;
    silent.noAnswer = true;
    m_sim.setFaults(silent);
    const std::filesystem::path target = path("silent.txt");
    auto dlg = dialog();
    const INT_PTR result = runModal(*dlg, [&](CDialog& d) {
        auto& t = static_cast<CTsiDlg&>(d);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, L"Communication Error. Please restart application");
        EXPECT_EQ(shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
        EXPECT_EQ(t.Session().Dravo()->SetTimeout(tsi::kTimeout), tsi::kTimeout);
        expectPage(t, 0);
        for (int id : {1061, 1062, 1063, 1070, 1071}) EXPECT_EQ(text(t.InfoPage(), id), L"") << id;
        // The statistics page shows the records, zero as nothing was read.
        for (int id : {1003, 1019, 1042, 1029, 1039, 1040, 1041}) EXPECT_EQ(text(t.StatisticsPage(), id), L"0") << id;

        m_messages.QueueSavePath(target.wstring());
        click(d, CTsiDlg::IDC_SAVE_REPORT);
        click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(requests(), std::vector<std::string>{"Begin"});
    const std::string report = readFile(target);
    EXPECT_NE(report.find("\r\nDevice ID: \t\t\t\t0\r\nPart Number: \t\t\t\t\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nConnector Board Version: \t\t1.0\r\n"), std::string::npos);
}

TEST_F(TsiDialog, PagesShowTheDevicesRecordsInTheirFormats)
{
    devsim::SystemRecord s = m_sim.systemRecord();
    devsim::MachineRecord m = m_sim.machineRecord();
    s[38] = 0x00, s[39] = 0x17;                         // bootloader 2.3
    setField(s, "firmware_version", 35);
    setField(s, "switch_on_count", 65535);
    setField(s, "operation_time", 4294967280);          // above the signed range
    // Each counter a value of its own; the aborted DLCO counter the largest.
    for (std::uint16_t o = 84; o < 160; o += 2) records::writeUnsigned(s, o, 2, 1000u + o, records::Order::Device);
    setField(s, "aborted_dlco", 65535);
    setField(m, "serial_number", 4000000000);
    records::writeText(m, 2, 14, "P20430-02-10");
    records::writeText(m, 20, 11, "01/12/2023");
    m_sim.setSystemRecord(s);
    m_sim.setMachineRecord(m);
    m_sim.setConnectorVersion(std::nullopt);            // shows only in the report

    // Counter offsets and their static texts, as the page lays them out.
    const std::pair<int, int> counters[] = {
        {84, 1003}, {86, 1004}, {88, 1005}, {90, 1006}, {92, 1007}, {94, 1008}, {96, 1009}, {98, 1010},
        {100, 1011}, {102, 1012}, {104, 1013}, {106, 1014}, {108, 1015}, {110, 1042}, {112, 1016},
        {114, 1017}, {116, 1018}, {118, 1019}, {120, 1020}, {122, 1021}, {124, 1022}, {126, 1023},
        {128, 1024}, {130, 1025}, {132, 1026}, {134, 1027}, {136, 1028}, {138, 1029}, {140, 1030},
        {142, 1031}, {144, 1032}, {146, 1033}, {148, 1034}, {150, 1035}, {152, 1036}, {154, 1037},
        {156, 1038}, {158, 1039},
    };
    auto dlg = dialog();
    runModal(*dlg, [&](CDialog& d) {
        auto& t = static_cast<CTsiDlg&>(d);
        const std::pair<int, const wchar_t*> info[] = {
            {1061, L"P20430-02-10"}, {1062, L"4000000000"}, {1063, L"01/12/2023"}, {1070, L"2.3"}, {1071, L"3.5"},
        };
        for (const auto& [id, expected] : info) EXPECT_EQ(text(t.InfoPage(), id), expected) << id;
        for (const auto& [offset, id] : counters) {
            const std::wstring expected = offset == 154 ? L"65535" : std::to_wstring(1000 + offset);
            EXPECT_EQ(text(t.StatisticsPage(), id), expected) << "offset " << offset;
        }
        EXPECT_EQ(text(t.StatisticsPage(), 1040), L"65535");
        EXPECT_EQ(text(t.StatisticsPage(), 1041), L"4294967280");
        for (const auto& [id, expected] : info) {
            auto* edit = qobject_cast<QLineEdit*>(t.InfoPage()->GetDlgItem(id)->widget());
            EXPECT_TRUE(edit && edit->isReadOnly()) << id;
        }
        EXPECT_EQ(t.Session().ConnectorVersion(), 100);
    });
    EXPECT_TRUE(shown().empty());
}

namespace {

// The static text just before control `id` in its template, or null.
QLabel* labelOf(CDialog& d, int id)
{
    const std::vector<HWND> all = d.controls();
    const auto it = std::find(all.begin(), all.end(), d.GetDlgItemHandle(id));
    if (it == all.begin() || it == all.end()) return nullptr;
    return qobject_cast<QLabel*>(ui::WidgetFromHandle(*(it - 1)));
}

// The title of the group box around control `id` ("-" when none holds it).
std::wstring groupOf(CDialog& d, int id)
{
    const QRect field = geometry(d.GetDlgItem(id));
    for (HWND h : d.controls())
        if (auto* g = qobject_cast<QGroupBox*>(ui::WidgetFromHandle(h)); g && g->geometry().contains(field))
            return g->title().toStdWString();
    return L"-";
}

// Which counter a technician reads beside which label: a label on the wrong line or in the
// wrong group would report another test's or calibration's count.
struct LabelCase
{
    int page;   // 0 info, 1 statistics
    int control;
    const wchar_t* label;
    const wchar_t* group;
};
const LabelCase kPageLabels[] = {
    {0, 1061, L"Part Number:", L"Device Info"},
    {0, 1062, L"Serial Number:", L"Device Info"},
    {0, 1063, L"Production Date:", L"Device Info"},
    {0, 1071, L"Current Firmware version:", L"Device Info"},
    {0, 1070, L"Bootloader version:", L"Device Info"},
    {1, 1003, L"FVC:", L"Test"},
    {1, 1004, L"SVC:", L"Test"},
    {1, 1005, L"MVV:", L"Test"},
    {1, 1006, L"FRC:", L"Test"},
    {1, 1007, L"CV:", L"Test"},
    {1, 1008, L"DLCO with apnea:", L"Test"},
    {1, 1009, L"DLCO without apnea:", L"Test"},
    {1, 1010, L"Dosimeter:", L"Test"},
    {1, 1011, L"P01:", L"Test"},
    {1, 1012, L"MIP MEP:", L"Test"},
    {1, 1013, L"Exercise BxB:", L"Test"},
    {1, 1014, L"Exercise Mix:", L"Test"},
    {1, 1015, L"Canopy:", L"Test"},
    {1, 1042, L"ICU (Cal+Test):", L"Test"},
    {1, 1016, L"Body Box TGV:", L"Test"},
    {1, 1017, L"Body Box RAW:", L"Test"},
    {1, 1018, L"Rint:", L"Test"},
    {1, 1019, L"SpO2:", L"Test"},
    {1, 1020, L"Turbine 18:", L"Calibrations"},
    {1, 1021, L"Turbine 28:", L"Calibrations"},
    {1, 1022, L"Vantix:", L"Calibrations"},
    {1, 1023, L"PNT Rocc:", L"Calibrations"},
    {1, 1024, L"Air:", L"Calibrations"},
    {1, 1025, L"Ergo:", L"Calibrations"},
    {1, 1026, L"FRC:", L"Calibrations"},
    {1, 1027, L"DLCO:", L"Calibrations"},
    {1, 1028, L"Ambient Sensors:", L"Calibrations"},
    {1, 1029, L"Body Box:", L"Calibrations"},
    {1, 1030, L"Turbine 18:", L"Aborted Calibrations"},
    {1, 1031, L"Turbine 28:", L"Aborted Calibrations"},
    {1, 1032, L"Vantix:", L"Aborted Calibrations"},
    {1, 1033, L"PNT Rocc:", L"Aborted Calibrations"},
    {1, 1034, L"Air:", L"Aborted Calibrations"},
    {1, 1035, L"Ergo:", L"Aborted Calibrations"},
    {1, 1036, L"FRC:", L"Aborted Calibrations"},
    {1, 1037, L"DLCO:", L"Aborted Calibrations"},
    {1, 1038, L"Ambient Sensors:", L"Aborted Calibrations"},
    {1, 1039, L"Body Box:", L"Aborted Calibrations"},
    {1, 1040, L"Switch On number:", L""},
    {1, 1041, L"Total operation time (min):", L""},
};

} // namespace

TEST_F(TsiDialog, EveryFieldStandsBesideItsLabelInItsGroupAndTheButtonsAreTheDialogs)
{
    auto dlg = dialog();
    runModal(*dlg, [&](CDialog& d) {
        auto& t = static_cast<CTsiDlg&>(d);
        for (const LabelCase& c : kPageLabels) {
            CDialog& page = c.page == 0 ? static_cast<CDialog&>(*t.InfoPage()) : *t.StatisticsPage();
            SCOPED_TRACE(testing::Message() << "page " << c.page << ", control " << c.control);
            ASSERT_NE(page.GetDlgItem(c.control), nullptr);
            QLabel* label = labelOf(page, c.control);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdWString(), c.label);
            if (c.page == 0) {
                EXPECT_TRUE(label->alignment() & Qt::AlignRight);   // the info page's labels
            }
            // On its field's line, ending before it.
            const QRect field = geometry(page.GetDlgItem(c.control));
            EXPECT_LE(std::abs(label->geometry().center().y() - field.center().y()), 3);
            EXPECT_LT(label->geometry().right(), field.left());
            EXPECT_EQ(groupOf(page, c.control), c.group);
        }
        const struct { int id; const wchar_t* text; bool isDefault; } buttons[] = {
            {CTsiDlg::IDC_INITIALIZATION, L"Initialization", false},
            {CTsiDlg::IDC_SAVE_REPORT, L"Save Report", false},
            {IDOK, L"Close", true},
        };
        for (const auto& b : buttons) {
            auto* button = qobject_cast<QPushButton*>(d.GetDlgItem(b.id) ? d.GetDlgItem(b.id)->widget() : nullptr);
            ASSERT_NE(button, nullptr) << b.id;
            EXPECT_EQ(button->text().toStdWString(), b.text) << b.id;
        }
        EXPECT_EQ(d.GetDefID() & 0xFFFF, DWORD(IDOK));
        click(d, IDOK);
    });
}

TEST(TsiTemplates, AreTheDeviceManagersWithTheirSizesButtonsAndTabControl)
{
    CMultiResHelper resources(RES_MODULE, testResModule());
    EXPECT_EQ(ui::TemplateErrors(), std::vector<std::string>{});
    const struct { UINT id; int cx, cy; bool child; } dialogs[] = {
        {CTsiDlg::IDD, 515, 358, false}, {CChildInfo::IDD, 492, 261, true}, {CChildStatistics::IDD, 492, 261, true},
    };
    for (const auto& d : dialogs) {
        const ui::DialogTemplate* t = ui::FindTemplate(d.id);
        ASSERT_NE(t, nullptr) << d.id;
        EXPECT_EQ(t->module, "Test") << d.id;
        EXPECT_EQ(t->cx, d.cx) << d.id;
        EXPECT_EQ(t->cy, d.cy) << d.id;
        EXPECT_EQ(t->has("child"), d.child) << d.id;   // the pages have no frame
    }
    // Kind, id, place and size in dialog units.
    const struct { const char* kind; int id, x, y, cx, cy; } controls[] = {
        {"pushbutton", 1004, 266, 28, 64, 21},
        {"pushbutton", 1003, 346, 28, 64, 21},
        {"defpushbutton", 1, 425, 28, 64, 21},
        {"tabcontrol", 1002, 13, 62, 489, 281},
    };
    const ui::DialogTemplate* t = ui::FindTemplate(CTsiDlg::IDD);
    ASSERT_NE(t, nullptr);
    for (const auto& c : controls) {
        const auto it = std::find_if(t->controls.begin(), t->controls.end(), [&](const ui::ControlTemplate& k) { return k.id == c.id; });
        ASSERT_NE(it, t->controls.end()) << c.id;
        EXPECT_EQ(it->kind, c.kind) << c.id;
        EXPECT_EQ((std::array<int, 4>{it->x, it->y, it->cx, it->cy}), (std::array<int, 4>{c.x, c.y, c.cx, c.cy})) << c.id;
    }
}

TEST_F(TsiDialog, TabsAndShowPageChangeThePageOutOfRangeIndexesChangeNothing)
{
    auto dlg = dialog();
    runModal(*dlg, [&](CDialog& d) {
        auto& t = static_cast<CTsiDlg&>(d);
        QTabBar* bar = tabBar(d);
        ASSERT_NE(bar, nullptr);
        // Out of range, on either page: nothing changes.
        for (int index : {2, -1, 7}) {
            t.ShowPage(index);
            expectPage(t, 0);
        }
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        expectPage(t, 1);
        for (int index : {2, -1, 7}) {
            t.ShowPage(index);
            expectPage(t, 1);
        }
        t.ShowPage(0);
        expectPage(t, 0);
        t.ShowPage(1);
        expectPage(t, 1);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        expectPage(t, 0);
        // The tabs' mnemonics, typed where the focus is in the active dialog.
        d.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.widget(), 20000));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : d.widget();
        QTest::keyClick(focus, Qt::Key_S, Qt::AltModifier);
        expectPage(t, 1);
        QTest::keyClick(focus, Qt::Key_D, Qt::AltModifier);
        expectPage(t, 0);
        // Shown again, the dialog starts on the info page; hidden, it leaves the page.
        t.ShowPage(1);
        d.SendMessage(WM_SHOWWINDOW, FALSE, 0);
        expectPage(t, 1);
        d.SendMessage(WM_SHOWWINDOW, TRUE, 0);
        expectPage(t, 0);
        click(d, IDOK);
    });
}

TEST_F(TsiDialog, SaveReportWritesTheCoresReportOfTheRecordsHeld)
{
    // The report fixture's device: every reported field a value of its own, reserved bytes that
    // show nowhere.
    devsim::SystemRecord s{};
    std::fill(s.begin(), s.begin() + 160, std::uint8_t(0xEE));
    const std::pair<const char*, std::int64_t> values[] = {
        {"bootloader_version", 23}, {"firmware_version", 35}, {"box_type", 2},
        {"motherboard_version", 'B'}, {"connector_board_letter", 'C'},
        {"room_temp_offset", -10}, {"room_temp_gain", 0xFFF6}, {"rel_hum_offset", 12},
        {"rel_hum_gain", 1003}, {"env_press_offset", -250}, {"env_press_gain", 998},
        {"o2_sensor_type", 2}, {"co2_sensor_type", 3}, {"co_sensor_type", 4}, {"ch4_sensor_type", 5},
        {"pnt_gain", 1001}, {"pnt_type", 6}, {"rocc_pnt_type", 7}, {"turbine18_type", 8},
        {"turbine28_type", 9}, {"body_box_type", 10}, {"oximeter_type", 11}, {"dosimeter_type", 12},
        {"spare_77", 0}, {"switch_on_count", 1234}, {"operation_time", 98765},
    };
    for (const auto& [name, v] : values) setField(s, name, v);
    for (unsigned i = 0; i < 18; ++i) records::writeUnsigned(s, 84 + 2 * i, 2, 100 + 11 * i, records::Order::Device);
    for (unsigned i = 0; i < 10; ++i) {
        records::writeUnsigned(s, 120 + 2 * i, 2, 20 + i, records::Order::Device);
        records::writeUnsigned(s, 140 + 2 * i, 2, i, records::Order::Device);
    }
    setField(s, "cal_turbine18", 12);
    setField(s, "aborted_turbine18", 3);
    devsim::MachineRecord m{};
    setField(m, "device_id", 5);
    records::writeText(m, 2, 14, "P20420-02-10");
    setField(m, "serial_number", 12345678);
    records::writeText(m, 20, 11, "15/03/2021");
    devsim::setCheckByte(m);
    m_sim.setSystemRecord(s);
    m_sim.setMachineRecord(m);
    m_sim.setConnectorVersion(123);

    const std::filesystem::path target = path("TSI_Report.txt");
    auto dlg = dialog();
    runModal(*dlg, [&](CDialog& d) {
        m_messages.QueueSavePath(L"");   // cancelled: nothing written
        click(d, CTsiDlg::IDC_SAVE_REPORT);
        EXPECT_FALSE(std::filesystem::exists(target));
        m_messages.QueueSavePath(target.wstring());
        click(d, CTsiDlg::IDC_SAVE_REPORT);
        EXPECT_EQ(readFile(target), readFile(kFixtures / "report_normal.txt"));
        // Saving again replaces the file.
        m_dir.write("TSI_Report.txt", std::string(5000, 'x'));
        m_messages.QueueSavePath(target.wstring());
        click(d, CTsiDlg::IDC_SAVE_REPORT);
        EXPECT_EQ(readFile(target), readFile(kFixtures / "report_normal.txt"));
        EXPECT_FALSE(d.ended());
        click(d, IDOK);
    });
    EXPECT_EQ(m_messages.saveRequests(), (std::vector<CString>(3, L"TSI_Report.txt")));
    EXPECT_TRUE(shown().empty());
    // Saving does not talk to the device.
    EXPECT_EQ(m_sim.commands().size(), 5u);
}

TEST_F(TsiDialog, AReportThatCannotBeWrittenIsReportedAndTheDialogStays)
{
    const std::filesystem::path target = path("missing-dir") / "TSI_Report.txt";
    auto dlg = dialog();
    runModal(*dlg, [&](CDialog& d) {
        m_messages.QueueSavePath(target.wstring());
        click(d, CTsiDlg::IDC_SAVE_REPORT);
        EXPECT_FALSE(d.ended());
    });
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].text.find(target.wstring()), CString::npos);
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

// The next dialog that opens on top of the active one: its template id is noted and it is
// cancelled, as a user would with Escape.
void cancelNextDialog(std::vector<UINT>& opened)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&opened, timer] {
        CWnd* w = tellan::ui::WindowFromHandle(tellan::ui::HandleFromWidget(QApplication::activeModalWidget()));
        auto* d = dynamic_cast<CDialog*>(w);
        if (!d || d->templateId() == CTsiDlg::IDD) return;
        opened.push_back(d->templateId());
        timer->stop();
        timer->deleteLater();
        d->EndDialog(IDCANCEL);
    });
    timer->start();
}

TEST_F(TsiDialog, InitializationAsksForThePasswordAndACancelChangesNothing)
{
    auto dlg = dialog();
    const tsi::SystemInfo before = *dlg->Session().System();
    std::vector<UINT> opened;
    const INT_PTR result = runModal(*dlg, [&](CDialog& d) {
        auto& t = static_cast<CTsiDlg&>(d);
        const tsi::SystemInfo read = *t.Session().System();
        cancelNextDialog(opened);
        click(d, CTsiDlg::IDC_INITIALIZATION);
        EXPECT_FALSE(d.ended());
        EXPECT_EQ(*t.Session().System(), read);
        QTest::keyClick(d.widget(), Qt::Key_Escape);
    });
    EXPECT_EQ(opened, std::vector<UINT>{133});   // the service password, and nothing after it
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_NE(*dlg->Session().System(), before);   // read from the device, unchanged since
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(m_sim.commands().size(), 5u);
}

TEST_F(TsiDialog, ADeviceUnpluggedWhileOpenLeavesSaveReportAndCloseWorking)
{
    const std::filesystem::path target = path("unplugged.txt");
    auto dlg = dialog();
    const INT_PTR result = runModal(*dlg, [&](CDialog& d) {
        m_sim.hangUp();
        m_messages.QueueSavePath(target.wstring());
        click(d, CTsiDlg::IDC_SAVE_REPORT);
        std::vector<UINT> opened;
        cancelNextDialog(opened);
        click(d, CTsiDlg::IDC_INITIALIZATION);
        EXPECT_EQ(opened, std::vector<UINT>{133});
        click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(shown().empty());
    EXPECT_NE(readFile(target).find("\r\nSerial Number: \t\t\t\t12345678\r\n"), std::string::npos);
    dlg.reset();   // closes a port whose device is gone
}
