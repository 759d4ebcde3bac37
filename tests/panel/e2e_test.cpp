// The control panel run for real by COrvikPFT::ExecControlPanel against the simulated device:
// its start through the dialog, a silent device with the progress dialog, a device lost
// mid-stream, and a scripted tour of the live panel (with a screenshot on request).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "brevan/panel/controlpanel.h"
#include "command_log.h"
#include "dialog_support.h"
#include "panel_support.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/ui/automation.h"
#include "brevan_strings.h"

using namespace tellan::paneltest;

namespace {

class PanelRun : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        MultiRes().SetDLSLanguage(brevanResModule(), 0, 0);
    }
    CControlPanel* panel() { return dynamic_cast<CControlPanel*>(activeDialog()); }
};

// The commands of the work before the dialog, as PrepareControlPanel sends them.
std::vector<std::string> preparationLog(devsim::Simulator& sim, PanelDevice& pft)
{
    sim.clearCommands();
    EXPECT_TRUE(pft.PrepareControlPanel());
    std::vector<std::string> log = describeAll(sim.commands());
    pft.EndTest();
    // The device answers the end with a stop message, which would end the panel's thread.
    DravoMessage msg;
    for (int i = 0; i < 100 && !(pft.link()->GetMessageW(pft.port(), &msg) && msg[5] == 0x71); ++i) {
    }
    EXPECT_EQ(msg[5], 0x71);
    sim.clearCommands();
    return log;
}

TEST_F(PanelRun, ExecControlPanelSendsTheStartSequenceShowsLiveValuesAndEndsTheTestOnClose)
{
    const std::vector<std::string> before = preparationLog(sim(), m_pft);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), "mode 0,1");

    std::vector<std::string> atShow;
    std::string o2Value;
    WhenShown shown(CControlPanel::IDD, [&](CDialog& d) {
        auto& p = static_cast<CControlPanel&>(d);
        atShow = describeAll(sim().commands());
        // Live values arrive in the rows of the enabled signals (O2 is row 9).
        EXPECT_TRUE(runUntil([&] { return !p.List().GetItemText(9, COL_VALUE).empty(); }));
        o2Value = ToUtf8(p.List().GetItemText(9, COL_VALUE));
        click(d, IDC_PANEL_CLOSE);
    });
    EXPECT_TRUE(m_pft.ExecControlPanel(nullptr));
    EXPECT_TRUE(shown.fired());
    EXPECT_FALSE(m_pft.IsPortOpen());
    EXPECT_FALSE(o2Value.empty());

    // The uploads, 2114 = 0 and test 0, then the panel's own start; Close ends the test.
    ASSERT_GT(atShow.size(), before.size());
    EXPECT_EQ(std::vector<std::string>(atShow.begin(), atShow.begin() + std::ptrdiff_t(before.size())), before);
    const std::vector<std::string> panelStart(atShow.begin() + std::ptrdiff_t(before.size()), atShow.end());
    ASSERT_GE(panelStart.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(panelStart.begin(), panelStart.begin() + 7),
              (std::vector<std::string>{"0x820=256", "0x81f=256", "0x837=256", "open 1", "mode 2,2", "data 0x2003: 00 0c 0d 1e 20", "0x801=250"}));
    EXPECT_EQ(std::vector<std::string>(panelStart.end() - 6, panelStart.end()),
              (std::vector<std::string>{"0x845=1", "0x34b=1000", "0x34c=1000", "0x34d=0", "0x837=256", "0x829=1013"}));
    const std::vector<std::string> all = describeAll(sim().commands());
    EXPECT_EQ(std::vector<std::string>(all.begin() + std::ptrdiff_t(atShow.size()), all.end()), std::vector<std::string>{"end"});
}

// How soon a responsive window answers a posted message: well below a device call's 1 s
// time-out (a loop held by a call shows as that), with room for a loaded two-core machine.
constexpr long long kAnswerMs = 500;

// The event loop of `dialog` answers a posted message; the milliseconds it took.
long long probe(CDialog& dialog)
{
    bool answered = false;
    dialog.onMessage(WM_APP + 1, [&](WPARAM, LPARAM) {
        answered = true;
        return LRESULT(0);
    });
    const auto t = Clock::now();
    EXPECT_TRUE(::PostMessage(dialog.m_hWnd, WM_APP + 1, 0, 0));
    EXPECT_TRUE(runUntil([&] { return answered; }, Ms(5000)));
    return msSince(t);
}

TEST_F(PanelRun, OnASilentDeviceTheProgressDialogNamesTheStepAndCancelReturnsWithinASecond)
{
    sim().setFaults({.noAnswer = true});
    const std::size_t windows = tellan::ui::LiveWindowCount();
    Clock::time_point cancelled;
    std::string step, count;
    long long answer = -1;
    WhenShown progress(15036, [&](CDialog& d) {
        CString s;
        d.GetDlgItemText(15037, s);
        step = ToUtf8(s);
        d.GetDlgItemText(15038, s);
        count = ToUtf8(s);
        answer = probe(d); // the dialog stays responsive while the step waits
        cancelled = Clock::now();
        click(d, IDCANCEL);
    });
    EXPECT_FALSE(m_pft.ExecControlPanel(nullptr));
    const long long afterCancel = msSince(cancelled);
    ASSERT_TRUE(progress.fired());
    EXPECT_LT(afterCancel, 1000);
    EXPECT_GE(answer, 0);
    EXPECT_LT(answer, kAnswerMs);
    EXPECT_EQ(step, "Starting communication...");
    EXPECT_EQ(count.rfind("Step 1 of 11", 0), 0u) << count;
    // Nothing left: no window, no port, no step that goes on sending.
    EXPECT_EQ(tellan::ui::LiveWindowCount(), windows);
    EXPECT_FALSE(m_pft.IsPortOpen());
    const auto kinds = m_device.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::uint8_t(proto::Request::StartTest)), 0);
    EXPECT_FALSE(sim().waitForCommands(kinds.size() + 1, Ms(300)));
}

// The device goes away while it streams: the status line says so within a few seconds, the
// panel answers a posted message at once, and Close ends it within 5 s.
void loseDeviceMidStream(PanelDevice& pft, const std::function<void()>& lose)
{
    std::string status;
    long long answer = -1;
    Clock::time_point closed;
    WhenShown shown(CControlPanel::IDD, [&](CDialog& d) {
        auto& p = static_cast<CControlPanel&>(d);
        EXPECT_TRUE(runUntil([&] { return p.SamplesHandled() > 10; }));
        lose();
        EXPECT_TRUE(runUntil([&] {
            CString s;
            p.GetDlgItemText(IDC_PANEL_STATUS, s);
            status = ToUtf8(s);
            return status.rfind("Device not responding", 0) == 0;
        }));
        answer = probe(p);
        closed = Clock::now();
        click(p, IDC_PANEL_CLOSE);
    });
    EXPECT_TRUE(pft.ExecControlPanel(nullptr));
    const long long closing = msSince(closed);
    ASSERT_TRUE(shown.fired());
    EXPECT_EQ(status, "Device not responding      Last sent: 0x829 = 1013"); // the start's last command
    EXPECT_GE(answer, 0);
    EXPECT_LT(answer, kAnswerMs);
    EXPECT_LT(closing, 5000);
}

TEST_F(PanelRun, ADeviceUnpluggedMidStreamShowsAsNotRespondingAndCloseEndsThePanel)
{
    loseDeviceMidStream(m_pft, [&] { sim().hangUp(); });
}

TEST_F(PanelRun, ADeviceThatFallsSilentMidStreamShowsAsNotRespondingAndCloseEndsThePanel)
{
    loseDeviceMidStream(m_pft, [&] { sim().setFaults({.dropByteEvery = 1}); });
}

// A tour of the live panel, as a demonstration runs it; TELLAN_PANEL_SHOT names a PNG file
// that receives a screenshot once values and the chart have moved for a few seconds.
TEST_F(PanelRun, AScriptedTourShowsTheLivePanelAndClosesIt)
{
    const char* shot = std::getenv("TELLAN_PANEL_SHOT");
    std::string script = "wait-dialog 15030\nexpect-enabled 15058 15038\nexpect-disabled 15059\ncheck 15091 9 4\n";
    script += shot ? "pause 4000\nshot \"" + std::string(shot) + "\"\n" : "pause 1000\n";
    script += "click 15058\n";
    ASSERT_TRUE(tellan::ui::StartTourText(script, "panel tour"));
    EXPECT_TRUE(m_pft.ExecControlPanel(nullptr));
    // The tour's click on O2's chart check (row 9) chose it; a new panel starts without one.
    EXPECT_EQ(g_wChartCode, 13);
}

} // namespace
