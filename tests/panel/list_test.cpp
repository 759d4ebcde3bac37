// The signal list's checks, the gain dialog's values, the status line and the start's steps,
// against the simulated device's command log.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "brevan/calibsignal.h"
#include "brevan/panel/gain.h"
#include "brevan/panel/preparation.h"
#include "brevan/params.h"
#include "panel_support.h"
#include "platform/ini.h"
#include "platform/stringpath.h"

using namespace tellan::paneltest;

namespace {

using Writes = std::vector<devsim::ParamWrite>;

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout, and one that comes true during the last sleep still counts.
template <class Pred> bool eventually(Pred done, Ms timeout = Ms(5000))
{
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(Ms(1));
    }
    return true;
}

// Renders the log as text for comparison in one assertion. Only mode changes and the 0x2003 list
// are spelled out; any other command appears under its kind name, so an unexpected one makes the
// comparison fail instead of being skipped.
std::vector<std::string> enableCommands(const std::vector<devsim::Command>& log)
{
    std::vector<std::string> out;
    char buf[16];
    for (const auto& c : log) {
        if (c.kind == std::uint8_t(proto::Request::ModeChange)) {
            // at() throws on a payload shorter than two bytes, which fails the test instead of
            // reading past the end.
            std::snprintf(buf, sizeof buf, "mode %u,%u", c.payload.at(0), c.payload.at(1));
            out.push_back(buf);
        } else if (c.kind == std::uint8_t(proto::Request::SendData) && c.code == 0x2003) {
            std::string s = "list";
            for (std::uint8_t b : c.payload) s += " " + std::to_string(b);
            out.push_back(s);
        } else {
            out.push_back(c.kindName());
        }
    }
    return out;
}

class ListTest : public PanelFixture
{
protected:
    // Clears every row first, so `rows` is the whole enabled set and not an addition to it. This
    // only edits the list's cells; the device hears of it when OnCheckChanged is called.
    void setEnabled(std::initializer_list<int> rows)
    {
        for (int r = 0; r < m_list.GetItemCount(); ++r) m_list.SetItemData(r, COL_ENABLE, 0);
        for (int r : rows) m_list.SetItemData(r, COL_ENABLE, 1);
    }
};

TEST_F(ListTest, AnEnableCheckSendsTheEnabledCodesInRowOrderAndTheLastOneModeTwoZero)
{
    startPanel();
    // Every value cell is filled so that the check below can see the disabled rows being blanked
    // while rows 0 and 9 keep theirs.
    for (int r = 0; r < m_list.GetItemCount(); ++r) m_list.SetItemText(r, COL_VALUE, L"1.0");
    sim().clearCommands();
    setEnabled({0, 9}); // codes 0 and 13
    EXPECT_EQ(m_listCore.OnCheckChanged(m_list, 9, COL_ENABLE), CCalibListCore::Change::EnableSent);
    // Row 9 alone is reported as changed, yet the whole enabled set is sent again: codes 0 and 13,
    // then 32 as the end mark.
    EXPECT_EQ(enableCommands(sim().commands()), (std::vector<std::string>{"mode 2,2", "list 0 13 32"}));
    EXPECT_EQ(sim().enabledSignals(), (std::vector<std::uint8_t>{0, 13}));
    for (int r = 0; r < m_list.GetItemCount(); ++r)
        EXPECT_EQ(ToUtf8(m_list.GetItemText(r, COL_VALUE)), (r == 0 || r == 9) ? "1.0" : "") << r;

    sim().clearCommands();
    setEnabled({});
    m_listCore.OnCheckChanged(m_list, 0, COL_ENABLE);
    EXPECT_EQ(enableCommands(sim().commands()), std::vector<std::string>{"mode 2,0"});
    EXPECT_TRUE(sim().enabledSignals().empty());

    // Other columns, and a row that is not there, change nothing.
    sim().clearCommands();
    for (int column : {int(COL_NAME), int(COL_VALUE), int(COL_UNIT), 7})
        EXPECT_EQ(m_listCore.OnCheckChanged(m_list, 3, column), CCalibListCore::Change::None);
    EXPECT_EQ(m_listCore.OnCheckChanged(m_list, 99, COL_CHART), CCalibListCore::Change::None);
    EXPECT_EQ(g_wChartCode, CHART_CODE_NONE);
    EXPECT_TRUE(sim().commands().empty());
}

TEST_F(ListTest, TheChartCheckChoosesOneSignalAndAClickOnTheChosenOneDeselectsIt)
{
    startPanel();
    // The reset flag is a global that the panel's start leaves true, so it is lowered here for the
    // first click to have to raise it.
    g_bChartReset = false;
    // Flips the cell before reporting it, as the list control does: OnCheckChanged sees the new
    // state, not the old one.
    auto click = [&](int row) {
        m_list.SetItemData(row, COL_CHART, m_list.GetItemData(row, COL_CHART) ? 0 : 1);
        return m_listCore.OnCheckChanged(m_list, row, COL_CHART);
    };
    auto marked = [&] {
        std::vector<int> rows;
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            if (m_list.GetItemData(r, COL_CHART)) rows.push_back(r);
        return rows;
    };
    struct Step
    {
        int row;
        unsigned short code;
        int selected;
    };
    // The second click on row 9 deselects it. Going from row 9 to row 19 must also remove the mark
    // on row 9, and row 0 shows that code 0 is a real choice, distinct from CHART_CODE_NONE.
    const Step steps[] = {{9, 13, 9}, {9, CHART_CODE_NONE, -1}, {9, 13, 9}, {19, 30, 19}, {0, 0, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(click(s.row), CCalibListCore::Change::ChartChoice);
        EXPECT_EQ(g_wChartCode, s.code);
        EXPECT_EQ(m_listCore.SelectedRow(), s.selected);
        EXPECT_EQ(marked(), s.selected < 0 ? std::vector<int>{} : std::vector<int>{s.selected});
        EXPECT_TRUE(g_bChartReset);
        g_bChartReset = false;
    }
}

TEST_F(ListTest, SendEnableListWithCodesSendsThemClosedBy32)
{
    const std::vector<unsigned char> codes = {0, 13};
    EXPECT_TRUE(SendEnableList(codes, m_pft.port(), m_pft.link()));
    const auto log = sim().commands();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].payload, (std::vector<std::uint8_t>{0x00, 0x0D, 0x20}));
    // Without a link the call reports failure.
    EXPECT_FALSE(SendEnableList(codes, m_pft.port(), nullptr));
}

TEST_F(ListTest, TheGainDialogOffersItsSignalsInFileOrder)
{
    const std::vector<GainSignal> choices = GainSignalChoices();
    std::vector<unsigned> codes;
    for (const GainSignal& g : choices) codes.push_back(g.code);
    // The codes ascend except for 9, which comes last. Code 13 is therefore at index 9, where the
    // name O2 is expected below.
    EXPECT_EQ(codes, (std::vector<unsigned>{0, 1, 2, 3, 4, 7, 8, 10, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 26, 30, 31, 9}));
    EXPECT_EQ(ToUtf8(choices[9].name), "O2");
    EXPECT_EQ(ToUtf8(choices.back().name), "Flow (Vantix)");
}

TEST_F(ListTest, GainValuesAreReadInOrderAndABaseLineAbove50000IsNegative)
{
    // A signal's parameters start at its code times 64: 13 * 64 = 832, so the gain at offset 11 is
    // parameter 843.
    const unsigned short o2 = 13 * 64;
    sim().setParam(o2 + SUBPAR_GAIN_INS, 1100);
    sim().setParam(o2 + SUBPAR_GAIN_EXP, 900);
    sim().setParam(o2 + SUBPAR_AVERAGE, 4);
    sim().setParam(o2 + SUBPAR_DELAY, 2);
    // The device's word is 16 bits wide. Up to 50000 it is taken as it is; above that 65536 is
    // subtracted, so 50001 gives -15535 and 65535 gives -1.
    for (auto [word, shown] : {std::pair{50000, 50000}, {50001, -15535}, {65535, -1}, {0, 0}}) {
        sim().setParam(o2 + SUBPAR_ZERO, std::uint16_t(word));
        sim().clearCommands();
        EXPECT_EQ(QueryGainValues(m_pft.port(), m_pft.link(), 13), (GainValues{1100, 900, shown, 4, 2})) << word;
        std::vector<unsigned> queried;
        for (const auto& c : sim().commands()) queried.push_back(c.code);
        // The queries follow the order of the GainValues fields, not of the parameter numbers:
        // offsets 9 and 10, average and delay, come last.
        EXPECT_EQ(queried, (std::vector<unsigned>{o2 + 11u, o2 + 12u, o2 + 13u, o2 + 9u, o2 + 10u}));
    }
    // A code from 2048 is itself the parameter of all five; an unanswered query reads 0.
    sim().setParam(2048, 7);
    EXPECT_EQ(QueryGainValues(m_pft.port(), m_pft.link(), 2048), (GainValues{7, 7, 7, 7, 7}));
    // A short timeout keeps the five unanswered queries from slowing the test.
    m_pft.link()->SetTimeout(20);
    sim().setFaults({.noAnswer = true});
    EXPECT_EQ(QueryGainValues(m_pft.port(), m_pft.link(), 13), GainValues{});
}

TEST_F(ListTest, ApplyWritesTheFiveValuesToTheDeviceAndTheSignalsSection)
{
    const std::string before = m_dir.read("CalibPFT.ini");
    const std::string names = m_dir.read("Signals.ini");
    EXPECT_TRUE(ApplyGainValues(m_pft.port(), m_pft.link(), 13, {1100, 900, -20, 6, 2}));
    // The base line goes out as a 16-bit word: -20 becomes 65536 - 20 = 65516, which is 0xFFEC.
    EXPECT_EQ(sim().paramWrites(), (Writes{{843, 1100}, {844, 900}, {845, 0xFFEC}, {841, 6}, {842, 2}}));
    // The file is opened afresh, so the values checked below are those stored on disk.
    CIni ini((std::filesystem::path(std::getenv("TELLAN_PROGRAM_DIR")) / "CalibPFT.ini").wstring());
    CCalibSignal o2;
    ASSERT_TRUE(o2.LoadByCode(13, ini));
    EXPECT_EQ(o2.GetGainIns(), 1100);
    EXPECT_EQ(o2.GetGainExp(), 900);
    EXPECT_EQ(o2.GetBaseLine(), -20);
    EXPECT_EQ(o2.GetAverage(), 6);
    EXPECT_EQ(o2.GetDelay(), 2);
    EXPECT_EQ(m_dir.read("Signals.ini"), names);
    // Only those five lines changed.
    std::istringstream a(before), b(m_dir.read("CalibPFT.ini"));
    int changed = 0;
    for (std::string la, lb; std::getline(a, la) && std::getline(b, lb);) changed += la != lb;
    // The count is 5 only if each written value differs from the shipped one, so replacement test
    // values must differ too.
    EXPECT_EQ(changed, 5);

    // A code the file does not list is sent but not stored: no section without a name.
    sim().clearCommands();
    const std::string configured = m_dir.read("CalibPFT.ini");
    // The result is false because nothing could be stored, although all five values were sent,
    // each to parameter 2048 itself.
    EXPECT_FALSE(ApplyGainValues(m_pft.port(), m_pft.link(), 2048, {1, 2, 3, 4, 5}));
    EXPECT_EQ(sim().paramWrites(), (Writes{{2048, 1}, {2048, 2}, {2048, 3}, {2048, 4}, {2048, 5}}));
    EXPECT_EQ(m_dir.read("CalibPFT.ini"), configured);
}

// The monitor judges by how the counters moved since the previous Update, so the order of the
// calls matters and each call stands for one second. The last two arguments say whether the link
// is open and whether samples are expected.
TEST(LinkMonitor, TellsANonRespondingDeviceFromItsCounters)
{
    DravoStats s;
    s.commands = 10;
    s.failures = 2;
    s.retransmissions = 3;
    s.staleAnswers = 1;
    s.messages = 100;
    s.droppedMessages = 4;
    s.badFrames = 5;
    CLinkMonitor m;
    PanelLinkStatus st = m.Update(s, 7, true, true);
    EXPECT_TRUE(st.responding);
    EXPECT_EQ(ToUtf8(st.Text()), "Frames 109   Errors 5   Dropped 4 by the link, 7 by the panel   Retransmitted 3");

    // Samples expected: one quiet second is tolerated, the second is not; they come back.
    EXPECT_TRUE(m.Update(s, 7, true, true).responding);
    // The counters have not moved for the second update running, which is one more than is
    // tolerated.
    st = m.Update(s, 7, true, true);
    EXPECT_FALSE(st.responding);
    EXPECT_EQ(ToUtf8(st.Text()), "Device not responding");
    s.messages += 250;
    EXPECT_TRUE(m.Update(s, 7, true, true).responding);
    // No samples expected: quiet is fine, unless requests fail with nothing arriving at all.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m.Update(s, 7, true, false).responding);
    // Both new requests failed and no message arrived, so this single update is enough to report
    // the device as silent.
    s.commands += 2;
    s.failures += 2;
    EXPECT_FALSE(m.Update(s, 7, true, false).responding);
    s.commands += 2;
    s.failures += 1;
    EXPECT_TRUE(m.Update(s, 7, true, false).responding); // one was answered
    // A closed or lost link.
    s.messages += 1;
    EXPECT_FALSE(m.Update(s, 7, false, true).responding);
}

TEST_F(ListTest, AnUnpluggedDeviceShowsAsNotRespondingAndCloseStillEnds)
{
    ASSERT_TRUE(m_pft.PrepareControlPanel());
    ASSERT_TRUE(core().InitPanel(m_sink));
    ASSERT_TRUE(m_sink.waitTotal(10));
    EXPECT_TRUE(core().UpdateStatus().responding);
    sim().hangUp();
    // The loss of the line is noticed on another thread, so the test polls for it. Once the link
    // is closed, a single status update reports it, without the quiet seconds.
    ASSERT_TRUE(eventually([&] { return !IsLinkOpen(m_pft.port()); }));
    EXPECT_EQ(ToUtf8(core().UpdateStatus().Text()), "Device not responding");
    const auto t = Clock::now();
    EXPECT_TRUE(core().Close());
    // The bound is the settling time plus the wait for the thread: closing must not add request
    // timeouts for a device that is gone.
    EXPECT_LT(msSince(t), CAcquisition::kSettleMs + CAcquisition::kStopWaitMs);
}

TEST_F(ListTest, TheStartsStepsRunOffTheCallersThread)
{
    EXPECT_EQ(CPanelPreparation::StepCount(), 11);
    std::set<std::string> names;
    for (int i = 0; i < CPanelPreparation::StepCount(); ++i) names.insert(ToUtf8(COrvikPFT::PrepareStepName(i)));
    // A set drops duplicates, so a size of 11 proves the step names are all different.
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(names.count(""), 0u);

    CPanelPreparation prep(m_pft);
    ASSERT_TRUE(prep.Start());
    EXPECT_FALSE(prep.Start());
    ASSERT_TRUE(prep.Wait(30000));
    EXPECT_TRUE(prep.Succeeded());
    // Steps count from 0, so 10 is the last of the 11.
    EXPECT_EQ(prep.Step(), 10);
    const auto k = m_device.kinds();
    // Guards the index k.size() - 2 below, which would wrap around on a shorter log.
    ASSERT_GE(k.size(), 3u);
    EXPECT_EQ(k.front(), std::uint8_t(proto::Request::Begin));
    EXPECT_EQ(k[k.size() - 2], std::uint8_t(proto::Request::StartTest));
    // The optional holds test number 0, which is a running test and not the same as an empty
    // optional.
    EXPECT_EQ(sim().runningTest(), std::optional<std::uint16_t>(0));
    EXPECT_TRUE(m_pft.IsPortOpen());
}

TEST_F(ListTest, CancelOnASilentDeviceEndsTheStepsWithinASecond)
{
    sim().setFaults({.noAnswer = true});
    CPanelPreparation prep(m_pft);
    ASSERT_TRUE(prep.Start());
    ASSERT_TRUE(eventually([&] { return prep.Step() >= 1; }, Ms(10000))); // the start timed out
    // Makes sure the cancel below interrupts steps still under way and does not merely follow
    // their end.
    EXPECT_FALSE(prep.Finished());
    const std::string step = ToUtf8(prep.StepName());
    EXPECT_FALSE(step.empty());
    const auto t = Clock::now();
    prep.Cancel();
    EXPECT_TRUE(prep.Wait(1000));
    EXPECT_LT(msSince(t), 1000);
    EXPECT_TRUE(prep.Cancelled());
    EXPECT_FALSE(prep.Succeeded());
    // A cancelled preparation leaves the port closed, which is why it is opened again before the
    // second part.
    EXPECT_FALSE(m_pft.IsPortOpen());
    const auto k = m_device.kinds();
    EXPECT_EQ(std::count(k.begin(), k.end(), std::uint8_t(proto::Request::StartTest)), 0);

    // Destroying a preparation under way cancels it as well.
    m_pft.ClosePort();
    // The device still gives no answers, so the steps started below cannot finish quickly by
    // themselves. The window handle is just a non-null value.
    ASSERT_TRUE(m_pft.OpenCommunicationPort(reinterpret_cast<HWND>(std::uintptr_t(0x100)), 3));
    const auto t2 = Clock::now();
    {
        // The inner scope runs the destructor before the time is read, so the limit covers both
        // the start and the cancelling.
        CPanelPreparation again(m_pft);
        ASSERT_TRUE(again.Start());
    }
    EXPECT_LT(msSince(t2), 1000);
}

} // namespace
