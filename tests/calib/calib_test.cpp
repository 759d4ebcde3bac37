// CCalib1632 on a host window against the simulated device: begin and stop with the menu, the
// menu lock while a command runs, the commands, a port that does not open, activation, the
// device program name and the fixed answers.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cwchar>
#include <filesystem>

#include "brevanapp.h"
#include "calib_fixture.h"
#include "devsim/simulator.h"
#include "platform/multires.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"

// The host's record: the library never looks inside it.
struct _tagCalibData
{
    int value;
};

namespace tellan::test {
namespace {

const std::vector<std::string> kCalibrationBar{"&File", "&Calibration", "&Help"};

class Calib : public CalibFixture
{
};

TEST_F(Calib, BeginPutsTheMenuOnTheWindowAndStopGivesTheHostItsOwnBack)
{
    HostWindow host, other;
    const HMENU own = CreateMenu();
    ui::MenuFromHandle(own)->AppendMenu(MF_STRING, 100, L"&Host");
    ASSERT_TRUE(SetMenu(host.h(), own));

    CCalib1632 calib;
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    EXPECT_TRUE(calib.cBxbInCalibration(host.h()));
    EXPECT_FALSE(calib.cBxbInCalibration(other.h()));
    EXPECT_TRUE(calib.cBxbIsCalibrationBusy());
    EXPECT_TRUE(host.wnd.IsWindowEnabled());
    EXPECT_TRUE(std::filesystem::exists(m_profile.program().path() / "Device.ini"));   // made from Device.bld
    EXPECT_TRUE(m_messages.shown().empty());

    const HMENU menu = GetMenu(host.h());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu, own);
    EXPECT_EQ(menuTexts(menu), kCalibrationBar);
    EXPECT_EQ(host.barTexts(), kCalibrationBar);
    CMenu* m = ui::MenuFromHandle(menu);
    ASSERT_EQ(m->GetMenuItemCount(), 3);
    EXPECT_EQ(m->GetSubMenu(0)->GetMenuItemID(0), 32776u);
    EXPECT_EQ(m->GetSubMenu(0)->GetMenuItemID(1), 32778u);
    EXPECT_EQ(m->GetSubMenu(1)->GetMenuItemID(0), 32774u);
    EXPECT_EQ(m->GetSubMenu(2), nullptr);
    EXPECT_EQ(m->GetMenuItemID(2), 32777u);
    CString text;
    m->GetMenuString(32776, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Results");
    m->GetMenuString(32778, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"&Exit");
    m->GetMenuString(32774, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Control &Panel");

    // Again on the same window: true, nothing opened or loaded anew.
    const std::size_t menus = ui::LiveMenuCount();
    const auto connections = m_sim.stats().connections;
    EXPECT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    EXPECT_EQ(GetMenu(host.h()), menu);
    EXPECT_EQ(ui::LiveMenuCount(), menus);
    EXPECT_EQ(m_sim.stats().connections, connections);
    // On another window: false, and that window keeps what it had.
    EXPECT_FALSE(calib.cBxbBeginCalibration(other.h(), 3, false, 0, false));
    EXPECT_EQ(GetMenu(other.h()), nullptr);
    EXPECT_TRUE(calib.cBxbInCalibration(host.h()));

    EXPECT_FALSE(calib.cBxbStopCalibration(other.h()));
    m_sim.clearCommands();
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    EXPECT_EQ(kinds(), std::vector<std::string>{"EndTest"});
    EXPECT_EQ(GetMenu(host.h()), own);
    EXPECT_EQ(host.barTexts(), std::vector<std::string>{"&Host"});
    EXPECT_FALSE(IsMenu(menu));                       // the calibration menu is destroyed
    EXPECT_TRUE(IsMenu(own));                         // the host's stays the host's
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());      // released
    EXPECT_FALSE(calib.cBxbStopCalibration(host.h()));

    // Released, a begin on the other window really opens the port.
    ASSERT_TRUE(calib.cBxbBeginCalibration(other.h(), 3, false, 0, false));
    double value = 0;
    const unsigned short param = 0x801, signal = 0xFFFF;
    EXPECT_EQ(calib.cBxbGetSignalValue(&param, &signal, &value, 1), 1);
    EXPECT_TRUE(calib.cBxbStopCalibration(other.h()));
    // A window that had no menu of its own shows none afterwards.
    EXPECT_EQ(GetMenu(other.h()), nullptr);
    EXPECT_TRUE(other.barTexts().empty());
    DestroyMenu(own);
}

TEST_F(Calib, APortThatDoesNotOpenWarnsLeavesTheWindowEnabledAndReleasesTheOwner)
{
    devsim::ScopedPort absent("COM2", "/nonexistent/tellan-no-port");
    HostWindow host;
    m_messages.watched = host.h();
    CCalib1632 calib;

    EXPECT_FALSE(calib.cBxbBeginCalibration(host.h(), 2, false, 0, false));
    const auto shown = m_messages.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"The communication port could not be opened. Check that the device is connected and switched on, "
                             L"and that the port is not used by another program.");
    EXPECT_EQ(shown[0].icon(), UINT(MB_ICONEXCLAMATION));
    // The window was disabled while the port was being opened, and is enabled again.
    EXPECT_EQ(m_messages.windowEnabled, std::vector<bool>{false});
    EXPECT_TRUE(host.wnd.IsWindowEnabled());
    EXPECT_EQ(GetMenu(host.h()), nullptr);
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
    EXPECT_FALSE(calib.cBxbInCalibration(host.h()));
    EXPECT_FALSE(calib.cBxbStopCalibration(host.h()));

    // The owner was released: the next begin opens a port that works.
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    EXPECT_EQ(m_messages.shown().size(), 1u);
    EXPECT_EQ(menuTexts(GetMenu(host.h())), kCalibrationBar);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

TEST_F(Calib, ANullOrUnknownWindowBeginsNothing)
{
    CCalib1632 calib;
    EXPECT_FALSE(calib.cBxbBeginCalibration(nullptr, 3, false, 0, false));
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
    EXPECT_FALSE(calib.cBxbActivateApp());
    EXPECT_FALSE(calib.cBxbStopCalibration(nullptr));
    // A handle that is no window of ours: the port opens, but there is no window to put a menu on.
    const HWND stranger = reinterpret_cast<HWND>(std::uintptr_t(0x7));
    EXPECT_TRUE(calib.cBxbBeginCalibration(stranger, 3, false, 0, false));
    EXPECT_TRUE(brevan::CalibMenu().windows.empty());
    EXPECT_TRUE(calib.cBxbStopCalibration(stranger));
}

// A device whose control panel reports the menu's state while it "runs".
class PanelProbe : public COrvikPFT
{
public:
    bool ExecControlPanel(CWnd* parent) override
    {
        ++runs;
        parentGiven = parent;
        during = host ? menuTexts(brevan::CalibMenuOf(host->h())) : std::vector<std::string>{};
        if (host) barDuring = host->barTexts();
        // A command does not reach the menu while another runs.
        if (host) chosenDuring = ui::ChooseMenuCommand(host->h(), ID_CALIB_EXIT);
        portOpenDuring = IsPortOpen();
        ClosePort();   // as the panel does when it ends
        return result;
    }
    bool result = true;
    int runs = 0;
    CWnd* parentGiven = reinterpret_cast<CWnd*>(1);
    bool chosenDuring = true;
    bool portOpenDuring = false;
    const HostWindow* host = nullptr;
    std::vector<std::string> during, barDuring;
};

TEST_F(Calib, TheMenuLockDisablesTheSubmenusWhileACommandRuns)
{
    HostWindow host;
    auto* probe = new PanelProbe;
    probe->host = &host;
    TestCalib calib(probe);
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    const HMENU menu = GetMenu(host.h());

    for (const bool result : {true, false}) {
        SCOPED_TRACE(result);
        probe->result = result;
        EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL), result ? 1 : 0);
        EXPECT_EQ(probe->parentGiven, nullptr);   // the panel runs without a parent window
        EXPECT_EQ(probe->during, (std::vector<std::string>{"&File (off)", "&Calibration (off)", "&Help"}));
        EXPECT_EQ(probe->barDuring, (std::vector<std::string>{"&File (off)", "&Calibration (off)", "&Help"}));
        EXPECT_FALSE(probe->chosenDuring);
        EXPECT_TRUE(probe->portOpenDuring);
        // Enabled again once it returned.
        EXPECT_EQ(menuTexts(menu), kCalibrationBar);
        EXPECT_EQ(host.barTexts(), kCalibrationBar);
    }
    EXPECT_EQ(probe->runs, 2);

    // Nested locks: the outermost one decides.
    {
        brevan::CalibMenuLock outer;
        {
            brevan::CalibMenuLock inner;
        }
        EXPECT_EQ(menuTexts(menu), (std::vector<std::string>{"&File (off)", "&Calibration (off)", "&Help"}));
    }
    EXPECT_EQ(menuTexts(menu), kCalibrationBar);
    // The panel closed the port; the calibration opened it again and can still be used.
    double value = 0;
    const unsigned short param = 0x801, signal = 0xFFFF;
    EXPECT_EQ(calib.cBxbGetSignalValue(&param, &signal, &value, 1), 1);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

TEST_F(Calib, CommandsResultsHelpAndOthersDoNothingExitStops)
{
    HostWindow host;
    auto* probe = new PanelProbe;
    TestCalib calib(probe);
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    const HMENU menu = GetMenu(host.h());
    m_sim.clearCommands();
    for (unsigned int command : {32776u, 32777u, 0u, 32775u, 65535u}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(calib.cBxbCalibrationCmd(command), 0);
    }
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_EQ(probe->runs, 0);
    EXPECT_EQ(GetMenu(host.h()), menu);
    EXPECT_EQ(menuTexts(menu), kCalibrationBar);
    EXPECT_TRUE(calib.cBxbInCalibration(host.h()));

    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_EXIT), 0);
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
    EXPECT_EQ(kinds(), std::vector<std::string>{"EndTest"});
    EXPECT_EQ(GetMenu(host.h()), nullptr);
    EXPECT_FALSE(IsMenu(menu));
    // Idle, Exit changes nothing.
    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_EXIT), 0);
}

TEST_F(Calib, TheMenuForwardsItsCommandsToTheHostWindow)
{
    HostWindow host;
    auto* probe = new PanelProbe;
    TestCalib calib(probe);
    std::vector<long> results;
    for (unsigned int id : {ID_CALIB_CONTROL_PANEL, ID_CALIB_RESULTS, ID_CALIB_HELP, ID_CALIB_EXIT})
        host.wnd.onCommand(id, [&, id] { results.push_back(calib.cBxbCalibrationCmd(id)); });
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));

    // Chosen from the window's menu, a command arrives once the menu has closed.
    ASSERT_TRUE(ui::ChooseMenuCommand(host.h(), ID_CALIB_CONTROL_PANEL));
    EXPECT_TRUE(results.empty());
    QApplication::processEvents();
    EXPECT_EQ(results, std::vector<long>{1});
    EXPECT_EQ(probe->runs, 1);
    ASSERT_TRUE(ui::ChooseMenuCommand(host.h(), ID_CALIB_HELP));
    ASSERT_TRUE(ui::ChooseMenuCommand(host.h(), ID_CALIB_EXIT));
    QApplication::processEvents();
    EXPECT_EQ(results, (std::vector<long>{1, 0, 0}));
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
    EXPECT_FALSE(ui::ChooseMenuCommand(host.h(), ID_CALIB_EXIT));   // the menu is gone
}

TEST_F(Calib, ControlPanelRunsThePanelOnTheCalibrationsPort)
{
    HostWindow host;
    CCalib1632 calib;
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    m_sim.clearCommands();
    // The panel comes up modally; its Close (15058) ends it as a user would.
    UINT shown = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<CDialog*>(
            tellan::ui::WindowFromHandle(tellan::ui::HandleFromWidget(QApplication::activeModalWidget())));
        if (!d || !d->IsWindowVisible() || shown) return;
        shown = d->templateId();
        d->PostMessage(WM_COMMAND, 15058, 0);
    });
    closer.start(20);

    // The panel ran: communication start, uploads, operating selection 0, test 0, and the
    // test's end when it closed.
    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL), 1);
    closer.stop();
    EXPECT_EQ(shown, 15030u);
    const auto commands = m_sim.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_STREQ(commands.front().kindName(), "Begin");
    EXPECT_EQ(m_sim.programFileName(), "MICROPRO.PFN");
    const auto writes = m_sim.paramWrites();
    EXPECT_NE(std::find(writes.begin(), writes.end(), devsim::ParamWrite{2114, 0}), writes.end());
    const auto start = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return std::string(c.kindName()) == "StartTest"; });
    ASSERT_NE(start, commands.end());
    EXPECT_EQ(start->code, 0);
    EXPECT_STREQ(commands.back().kindName(), "EndTest");

    // The calibration still has its link.
    m_sim.setParam(0x801, 321);
    double value = 0;
    const unsigned short param = 0x801, signal = 0xFFFF;
    EXPECT_EQ(calib.cBxbGetSignalValue(&param, &signal, &value, 1), 1);
    EXPECT_EQ(value, 321.0);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

// The panel runs on the calibration's link: a host that stops the calibration, asks for a
// second panel or a flowmeter calibration, or talks to the device while the panel is open (from
// a timer of its own) must neither take the link from under it nor mix requests into its own.
TEST_F(Calib, WhileThePanelRunsTheCalibrationNeitherStopsNorOpensASecondPanel)
{
    HostWindow host;
    auto* device = new COrvikPFT;
    TestCalib calib(device);
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    bool tried = false, stopped = true, stillCalibrating = false;
    long exitResult = -1, nested = -1;
    bool flowmeter = true, valueKept = false;
    std::vector<int> deviceCalls;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<CDialog*>(
            tellan::ui::WindowFromHandle(tellan::ui::HandleFromWidget(QApplication::activeModalWidget())));
        if (!d || !d->IsWindowVisible()) return;
        if (!tried && d->templateId() == 15030) {
            tried = true;
            stopped = calib.cBxbStopCalibration(host.h());
            exitResult = calib.cBxbCalibrationCmd(ID_CALIB_EXIT);
            nested = calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL);
            flowmeter = device->ExecFlowmeterCalibration(0);
            const unsigned short param = 0x801, signal = 0xFFFF;
            double value = -1;
            deviceCalls = {calib.cBxbGetSignalValue(&param, &signal, &value, 1), calib.cBxbModifyGain(30, 2.0, 0.0),
                           calib.cBxbSendTurbineParameters(0, true), calib.cBxbBeginCommunication(),
                           calib.cBxbSendParameters(host.h(), 0)};
            valueKept = value == -1;
            stillCalibrating = calib.cBxbInCalibration(host.h());
        }
        if (tried && d->templateId() == 15030) d->PostMessage(WM_COMMAND, 15058, 0);
    });
    closer.start(20);
    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL), 1);
    closer.stop();
    ASSERT_TRUE(tried);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(exitResult, 0);
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(flowmeter);
    // The device is the panel's meanwhile.
    EXPECT_EQ(deviceCalls, std::vector<int>(5, 0));
    EXPECT_TRUE(valueKept);
    EXPECT_TRUE(stillCalibrating);
    const auto commands = m_sim.commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const auto& c) { return std::string(c.kindName()) == "StartTest"; }),
              1);   // one panel only, and no flowmeter calibration
    // The calibration still has its link and stops normally.
    m_sim.setParam(0x801, 123);
    double value = 0;
    const unsigned short param = 0x801, signal = 0xFFFF;
    EXPECT_EQ(calib.cBxbGetSignalValue(&param, &signal, &value, 1), 1);
    EXPECT_EQ(value, 123.0);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
}

TEST_F(Calib, ActivateAppRestoresAMinimizedOwnerOrRaisesItsPopup)
{
    HostWindow host;
    CCalib1632 calib;
    EXPECT_FALSE(calib.cBxbActivateApp());
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));

    host.widget.showMinimized();
    ASSERT_TRUE(host.wnd.IsIconic());
    EXPECT_TRUE(calib.cBxbActivateApp());
    EXPECT_FALSE(host.wnd.IsIconic());

    // A dialog the window owns is the one brought forward.
    QDialog popup(&host.widget);
    CWnd popupWnd;
    popupWnd.Attach(&popup);
    popup.show();
    EXPECT_EQ(GetLastActivePopup(host.h()), popupWnd.m_hWnd);
    EXPECT_TRUE(calib.cBxbActivateApp());
    popup.hide();
    EXPECT_EQ(GetLastActivePopup(host.h()), host.h());
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

TEST_F(Calib, CommunicationStartNamesTheDeviceProgram)
{
    HostWindow host;
    CCalib1632 calib;
    EXPECT_FALSE(calib.cBxbBeginCommunication());   // no port yet
    EXPECT_TRUE(m_sim.commands().empty());
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    EXPECT_TRUE(calib.cBxbBeginCommunication());
    EXPECT_EQ(m_sim.programFileName(), "micropro32.bit");
    m_sim.clearCommands();
    EXPECT_TRUE(calib.cBxbSendParameters(host.h(), 7));
    EXPECT_EQ(kinds(), std::vector<std::string>{"Begin"});
    EXPECT_EQ(m_sim.programFileName(), "micropro32.bit");

    // The turbine calibration of CalibPFT.ini: type, step and the gains of signal 30.
    m_sim.clearCommands();
    EXPECT_TRUE(calib.cBxbSendTurbineParameters(0, true));
    std::vector<std::uint16_t> codes;
    for (const auto& w : m_sim.paramWrites()) codes.push_back(w.code);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{2061, 2062, 2063, 2064}));
    EXPECT_EQ(m_sim.param(2063), 1012);
    EXPECT_EQ(m_sim.param(2064), 996);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    EXPECT_FALSE(calib.cBxbSendTurbineParameters(0, true));   // the port is closed
}

TEST(MicroproName, CopiesTheNameWhenItFits)
{
    CCalib1632 calib;
    wchar_t exact[CCalib1632::MICROPRO_NAME_SIZE];
    EXPECT_EQ(calib.cBxbMicroproName(exact), exact);
    EXPECT_STREQ(exact, L"micropro32.bit");

    struct Case { std::size_t size; bool fits; };
    for (const Case c : {Case{15, true}, Case{64, true}, Case{14, false}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.size);
        wchar_t buffer[64];
        std::wmemset(buffer, L'x', 64);
        const wchar_t* result = calib.cBxbMicroproName(buffer, c.size);
        if (c.fits) {
            EXPECT_EQ(result, buffer);
            EXPECT_STREQ(buffer, L"micropro32.bit");
            EXPECT_EQ(buffer[15], L'x');   // nothing beyond the name
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(buffer[0], c.size ? L'\0' : L'x');
            EXPECT_EQ(buffer[1], L'x');
        }
    }
    EXPECT_EQ(calib.cBxbMicroproName(nullptr, 64), nullptr);
}

TEST_F(Calib, FixedAnswersDoNothing)
{
    HostWindow host;
    CCalib1632 calib;
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    const HMENU menu = GetMenu(host.h());
    m_sim.clearCommands();
    const std::string calibBefore = m_profile.program().read("CalibPFT.ini");

    const CRect rect(1, 2, 3, 4);
    _tagCalibData data{42};
    wchar_t name[4] = {L'a', L'b', L'c', L'\0'};
    double value = 4.5;
    EXPECT_TRUE(calib.cBxbPrintReport(nullptr, nullptr, &rect));
    EXPECT_TRUE(calib.cBxbPrintCalReport(1, nullptr, nullptr, &rect));
    EXPECT_EQ(calib.cBxbLoadBitmap(), nullptr);
    EXPECT_TRUE(calib.cBxbIsValidConfig(host.h()));
    EXPECT_TRUE(calib.cBxbForceSetConfig(host.h()));
    EXPECT_TRUE(calib.cBxbSetSolvar());
    EXPECT_EQ(calib.cBxbSet_O2Pct_FRCCylinder(20.9), 0.0);
    EXPECT_TRUE(calib.cBxbGetDatiCalibrazione(&data));
    EXPECT_EQ(calib.cBxbRpt_ColCount(), 1);
    EXPECT_TRUE(calib.cBxbRpt_ColName(0, 0, name));
    EXPECT_EQ(calib.cBxbRpt_DateTime(0), 1);
    EXPECT_TRUE(calib.cBxbRpt_ColValue(0, 0, &value));
    EXPECT_TRUE(calib.cBxbCalibrationUnattended(host.h(), 1, 2, true));
    EXPECT_TRUE(calib.cBxbAirCalibration(host.h(), 1, true));
    EXPECT_TRUE(calib.cBxbHwCalibration(host.h(), 1, true));
    EXPECT_TRUE(calib.cBxbAirCalibrationInTest(host.h()));
    EXPECT_TRUE(calib.cBxbHasAirValve());
    EXPECT_TRUE(calib.cBxbSendPFTMicroParameters(host.h(), 1, 2));
    EXPECT_TRUE(calib.cBxbValvCalibAria());

    EXPECT_EQ(data.value, 42);
    EXPECT_STREQ(name, L"abc");
    EXPECT_EQ(value, 4.5);
    EXPECT_EQ(rect, CRect(1, 2, 3, 4));
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_EQ(m_profile.program().read("CalibPFT.ini"), calibBefore);
    EXPECT_EQ(GetMenu(host.h()), menu);
    EXPECT_TRUE(calib.cBxbInCalibration(host.h()));
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

TEST_F(Calib, DestroyedWhileCalibratingClosesThePortAndGivesTheMenuBack)
{
    HostWindow host;
    const HMENU own = CreateMenu();
    ui::MenuFromHandle(own)->AppendMenu(MF_STRING, 100, L"&Host");
    SetMenu(host.h(), own);
    HMENU menu;
    {
        CCalib1632 calib;
        ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
        menu = GetMenu(host.h());
        m_sim.clearCommands();
    }
    EXPECT_EQ(GetMenu(host.h()), own);
    EXPECT_FALSE(IsMenu(menu));
    // The device's destructor closed the port (opened exclusively): a new calibration opens it.
    CCalib1632 next;
    EXPECT_TRUE(next.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    EXPECT_TRUE(next.cBxbStopCalibration(host.h()));
    EXPECT_EQ(GetMenu(host.h()), own);
    DestroyMenu(own);
}

TEST_F(Calib, AHostWindowThatGoesWhileCalibratingCanStillBeStopped)
{
    CCalib1632 calib;
    HWND h;
    HMENU menu;
    {
        HostWindow host;
        h = host.h();
        ASSERT_TRUE(calib.cBxbBeginCalibration(h, 3, false, 0, false));
        menu = GetMenu(h);
    }
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(calib.cBxbActivateApp());   // still recorded; there is nothing left to bring forward
    EXPECT_EQ(GetLastActivePopup(h), nullptr);
    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_RESULTS), 0);
    m_sim.clearCommands();
    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_EXIT), 0);
    EXPECT_EQ(kinds(), std::vector<std::string>{"EndTest"});
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
}

TEST_F(Calib, TwoCalibrationsOnTwoWindowsKeepTheirOwnMenus)
{
    DevsimTerminal second("COM4");
    ASSERT_TRUE(second.ok());
    HostWindow one, two;
    const HMENU own = CreateMenu();
    ui::MenuFromHandle(own)->AppendMenu(MF_STRING, 100, L"&Host");
    SetMenu(two.h(), own);
    CCalib1632 a, b;
    ASSERT_TRUE(a.cBxbBeginCalibration(one.h(), 3, false, 0, false));
    ASSERT_TRUE(b.cBxbBeginCalibration(two.h(), 4, false, 0, false));
    const HMENU menuOne = GetMenu(one.h()), menuTwo = GetMenu(two.h());
    EXPECT_TRUE(IsMenu(menuOne));
    EXPECT_TRUE(IsMenu(menuTwo));
    EXPECT_NE(menuOne, menuTwo);
    {
        // A command of either locks both.
        brevan::CalibMenuLock lock;
        EXPECT_EQ(menuTexts(menuOne), (std::vector<std::string>{"&File (off)", "&Calibration (off)", "&Help"}));
        EXPECT_EQ(menuTexts(menuTwo), (std::vector<std::string>{"&File (off)", "&Calibration (off)", "&Help"}));
    }
    EXPECT_TRUE(a.cBxbStopCalibration(one.h()));
    EXPECT_EQ(GetMenu(one.h()), nullptr);
    EXPECT_EQ(GetMenu(two.h()), menuTwo);
    EXPECT_EQ(menuTexts(menuTwo), kCalibrationBar);
    EXPECT_TRUE(b.cBxbStopCalibration(two.h()));
    EXPECT_EQ(GetMenu(two.h()), own);
    DestroyMenu(own);
}

TEST(BrevanApp, TheLibraryLoadedTheLanguage)
{
    // The library's application object ran when the library was loaded, before any test.
    EXPECT_TRUE(MultiRes().IsLanguageSet());
    EXPECT_EQ(MultiRes().GetMessage(15034), L"Flowmeter Calibration");
    MultiRes().Reset();
    EXPECT_TRUE(BrevanApp().InitInstance());
    EXPECT_TRUE(MultiRes().IsLanguageSet());
}

} // namespace
} // namespace tellan::test
