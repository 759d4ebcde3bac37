// The panel's start, samples, chart and settings against the simulated device's command log,
// with the dialog's controls in memory and the chart drawn on an image.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "brevan/calibsignal.h"
#include "graph/g_Graph.h"
#include "graph/g_curve.h"
#include "command_log.h"
#include "panel_support.h"
#include "platform/stringpath.h"
#include "platform/textutil.h"

using namespace tellan::paneltest;

namespace {

std::string utf8(const CString& s)
{
    return ToUtf8(s);
}

// Every cell of the list, to see that a sample changed none.
std::vector<std::string> cells(const CSignalCells& list)
{
    std::vector<std::string> out;
    for (int r = 0; r < list.GetItemCount(); ++r)
        for (int c = 0; c < SIGNAL_LIST_COLUMNS; ++c)
            out.push_back(utf8(list.GetItemText(r, c)) + "|" + std::to_string(list.GetItemData(r, c)));
    return out;
}

// (section, key) -> value of every key line of a profile file, and its lines.
struct IniLines
{
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> keyOf; // per line; empty for other lines
};

IniLines parseIni(const std::string& text)
{
    IniLines out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        out.lines.push_back(line);
        std::pair<std::string, std::string> key;
        if (!line.empty() && line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (!line.empty() && line[0] != ';' && line.find('=') != std::string::npos) {
            key = {section, line.substr(0, line.find('='))};
        }
        out.keyOf.push_back(key);
    }
    return out;
}

// The key lines that differ between two versions of a file with the same lines otherwise:
// "section/key=new value".  A line added or removed fails the test.
std::vector<std::string> changedKeys(const std::string& before, const std::string& after)
{
    const IniLines a = parseIni(before), b = parseIni(after);
    EXPECT_EQ(a.lines.size(), b.lines.size()) << "lines were added or removed";
    std::vector<std::string> out;
    for (size_t i = 0; i < std::min(a.lines.size(), b.lines.size()); ++i) {
        if (a.lines[i] == b.lines[i]) continue;
        EXPECT_EQ(a.keyOf[i], b.keyOf[i]) << "line " << i << ": " << b.lines[i];
        out.push_back(b.keyOf[i].first + "/" + b.lines[i]);
    }
    return out;
}

// A copy of an axis, to read what it was given.
template <class A> struct AxisPeek : A
{
    explicit AxisPeek(const A& axis) : A(axis) {}
    double min() const { return this->m_min; }
    double max() const { return this->m_max; }
    double step() const { return this->m_userStep; }
    std::string title() const { return ToUtf8(this->m_title); }
};

class PanelTest : public PanelFixture
{
protected:
    // The chart check of a row clicked, as the list control reports it.
    void clickChart(int row)
    {
        m_list.SetItemData(row, COL_CHART, m_list.GetItemData(row, COL_CHART) ? 0 : 1);
        m_listCore.OnCheckChanged(m_list, row, COL_CHART);
    }
    void sample(unsigned code, int value) { core().OnSignalSample(code, std::intptr_t(value)); }
    AxisPeek<G_AsseY> axisY() { return AxisPeek<G_AsseY>(*core().Chart().GetGraph(0)->AsseY()); }
    std::string value(int row) const { return utf8(m_list.GetItemText(row, COL_VALUE)); }
};

// The part of the start that follows the uploads before the dialog, on the shipped files.
const std::vector<std::string> kTrimmersAndSwitch = {"0x820=256", "0x81f=256", "0x837=256", "open 1"};
const std::vector<std::string> kEnableList = {"mode 2,2", "data 0x2003: 00 0c 0d 1e 20"};
const std::vector<std::string> kO2Range = {"0x845=1", "0x34b=1000", "0x34c=1000", "0x34d=0", "0x837=256", "0x829=1013"};
const unsigned kTableCodes[] = {0, 1, 2, 3, 4, 7, 8, 10, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 26, 30, 31};

TEST_F(PanelTest, StartSendsItsSequenceStartsTheThreadLastAndCloseLeavesAnUnchangedFileAsItWas)
{
    ASSERT_TRUE(m_pft.PrepareControlPanel());
    const std::string fileBefore = m_dir.read("CalibPFT.ini");
    sim().clearCommands();
    std::atomic<size_t> atFirstPost{0};
    m_sink.onPost([&] {
        if (!atFirstPost) atFirstPost = sim().commands().size();
    });
    ASSERT_TRUE(core().InitPanel(m_sink));
    const std::vector<std::string> log = describeAll(sim().commands());
    ASSERT_TRUE(m_sink.waitTotal(1)); // the device streams the enabled signals
    EXPECT_GE(atFirstPost.load(), log.size()) << "a sample was posted before the start's last command";

    sim().clearCommands();
    SendSignalParameters(m_pft.link(), m_pft.port());
    const std::vector<std::string> signalParams = describeAll(sim().commands());
    EXPECT_EQ(signalParams.size(), 25u * 5u); // every configured signal but 5, 6 and 25
    EXPECT_EQ(log, kTrimmersAndSwitch + kEnableList + std::vector<std::string>{"0x801=250"} + signalParams + kO2Range);

    // The rows, in the shipped order, are the Part's table; enabled: 0, 12, 13, 30.
    ASSERT_EQ(m_list.GetItemCount(), 21);
    for (unsigned code : kTableCodes) EXPECT_EQ(m_list.GetItemData(SignalValueRow(code), COL_NAME), code);
    for (int row = 0; row < 21; ++row) {
        EXPECT_EQ(m_list.GetItemData(row, COL_ENABLE), (row == 0 || row == 8 || row == 9 || row == 19) ? 1u : 0u) << row;
        EXPECT_EQ(m_list.GetItemData(row, COL_CHART), 0u);
    }
    EXPECT_EQ(utf8(m_list.GetItemText(9, COL_NAME)), "O2");
    EXPECT_EQ(utf8(m_list.GetItemText(9, COL_UNIT)), "%");
    EXPECT_EQ(g_wChartCode, CHART_CODE_NONE);
    EXPECT_TRUE(g_bChartReset);

    // The controls as the start leaves them.
    for (int id : {IDC_PANEL_SWITCH_1, IDC_PANEL_SWITCH_25, IDC_PANEL_SWITCH_27}) {
        EXPECT_TRUE(m_controls.get(id).checked) << id;
        EXPECT_EQ(utf8(m_controls.get(id).text), "On") << id;
    }
    for (int id : {IDC_PANEL_GROUP_A1, IDC_PANEL_GROUP_A2, IDC_PANEL_GROUP_A3}) EXPECT_FALSE(m_controls.get(id).checked);
    EXPECT_FALSE(m_controls.get(IDC_PANEL_MODE_C4).enabled);
    EXPECT_TRUE(m_controls.get(IDC_PANEL_RADIO_0).checked);
    EXPECT_EQ(utf8(m_controls.get(IDC_PANEL_DOSIMETER_TIME).text), "600");
    EXPECT_EQ(utf8(m_controls.get(IDC_PANEL_O2_RANGE).text), "0 - 30 %");
    EXPECT_FALSE(core().IsO2FullRange());
    EXPECT_EQ(m_controls.get(IDC_PANEL_TIMER_RATE).pos, 250);
    EXPECT_EQ(m_controls.get(IDC_PANEL_TIMER_RATE).tic, 50);
    for (int id : {IDC_PANEL_CH4_TRIMMER, IDC_PANEL_CO_TRIMMER, IDC_PANEL_O2_TRIMMER}) {
        EXPECT_EQ(m_controls.get(id).pos, 256);
        EXPECT_EQ(m_controls.get(id).max, 511);
    }
    EXPECT_TRUE(sim().controlOn(1));
    EXPECT_EQ(sim().enabledSignals(), (std::vector<std::uint8_t>{0, 12, 13, 30}));

    // Close while the device streams: the test ends, the thread with it, and saving what the
    // start showed changes nothing in the file.
    sim().clearCommands();
    EXPECT_TRUE(core().Close());
    EXPECT_TRUE(core().Acquisition().Finished());
    EXPECT_EQ(describeAll(sim().commands()), std::vector<std::string>{"end"});
    EXPECT_EQ(m_dir.read("CalibPFT.ini"), fileBefore);
}

TEST_F(PanelTest, TheStartSendsTheEnabledRowsUpToRow22AndAnEnableCheckThenEveryRow)
{
    // Four more signals after the shipped 21 rows: rows 21 to 24, all enabled.
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "0x001f=0\n", "0x001f=0\n0x0011=1\n0x0015=1\n0x0016=1\n0x001d=1\n"));
    std::string text = m_dir.read("CalibPFT.ini");
    for (unsigned code : {17u, 21u, 22u, 29u}) {
        char section[64];
        std::snprintf(section, sizeof section, "\n[0x%04x]\nCode=%u\n", code, code);
        text += section;
    }
    m_dir.write("CalibPFT.ini", text);
    startPanel();
    ASSERT_EQ(m_list.GetItemCount(), 25);
    EXPECT_EQ(m_list.GetItemData(24, COL_NAME), 29u);
    const std::vector<std::string> log = describeAll(sim().commands());
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[4], "mode 2,2");
    EXPECT_EQ(log[5], "data 0x2003: 00 0c 0d 1e 11 15 20"); // rows 23 and 24 left out

    sim().clearCommands();
    m_listCore.OnCheckChanged(m_list, 24, COL_ENABLE);
    EXPECT_EQ(describeAll(sim().commands()), (std::vector<std::string>{"mode 2,2", "data 0x2003: 00 0c 0d 1e 11 15 16 1d 20"}));
}

TEST_F(PanelTest, TimerRateAndTrimmersComeFromTheFileAndTheTrimmersKeepToTheSliderRange)
{
    struct Case
    {
        const char* from;
        const char* to;
        const char* rate;  // sent
        int ratePos;       // slider
        const char* ch4;   // sent, = the slider
    };
    const Case cases[] = {
        {"Timer rate=250", "Timer rate=50", "0x801=50", 100, "0x820=256"},
        {"Timer rate=250\n", "", "0x801=250", 250, "0x820=256"},
        {"Timer rate=250", "Timer rate=1200", "0x801=1200", 1000, "0x820=256"},
        {"CH4:Trimmer=256", "CH4:Trimmer=600", "0x801=250", 250, "0x820=511"},
        {"CH4:Trimmer=256", "CH4:Trimmer=-3", "0x801=250", 250, "0x820=0"},
    };
    const std::string shipped = m_dir.read("CalibPFT.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        m_dir.write("CalibPFT.ini", shipped);
        ASSERT_TRUE(m_dir.replace("CalibPFT.ini", c.from, c.to));
        m_core.reset();
        m_controls = FakeControls();
        sim().clearCommands();
        startPanel();
        const std::vector<std::string> log = describeAll(sim().commands());
        ASSERT_GE(log.size(), 8u);
        EXPECT_EQ(log[0], c.ch4);
        EXPECT_EQ(log[6], c.rate);
        EXPECT_EQ(m_controls.get(IDC_PANEL_TIMER_RATE).pos, c.ratePos);
        const int ch4 = std::stoi(std::string(c.ch4).substr(6));
        EXPECT_EQ(m_controls.get(IDC_PANEL_CH4_TRIMMER).pos, ch4);
    }
}

TEST_F(PanelTest, WithoutEnabledSignalsTheListIsEmptyAndTheDeviceGetsModeTwoZero)
{
    const std::string shipped = m_dir.read("CalibPFT.ini");
    for (const char* header : {"[Unused list]", "[Enabled signals]\n[Unused list]"}) {
        SCOPED_TRACE(header);
        m_dir.write("CalibPFT.ini", shipped);
        ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "[Enabled signals]", header));
        m_core.reset();
        sim().clearCommands();
        startPanel();
        EXPECT_EQ(m_list.GetItemCount(), 0);
        const std::vector<std::string> log = describeAll(sim().commands());
        ASSERT_GE(log.size(), 6u);
        EXPECT_EQ(log[4], "mode 2,0");
        EXPECT_EQ(log[5], "0x801=250");
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("data", 0) == 0; }), 0);
    }
}

TEST_F(PanelTest, SamplesAreShownCalibratedOrRawInTheirRow)
{
    startPanel();
    struct Case
    {
        unsigned code;
        std::intptr_t lParam;
        bool calibrated;
        int row;
        const char* text;
    };
    const Case cases[] = {
        {13, 2090, true, 9, "20.90"},
        {13, 2090, false, 9, "2090"},
        {0, -5, true, 0, "-0.5"},
        {0, -5, false, 0, "-5"},
        {30, -1, true, 19, "-0.001"},          // all 32 bits set
        {30, 0x12340005, true, 19, "0.005"},   // only the low 16 bits are the sample
        {0x1000D, 100, true, 9, "1.00"},       // only the low 16 bits are the code
        {31, 0x8000, false, 20, "-32768"},
        {23, 3, true, 16, "3"},
    };
    for (const Case& c : cases) {
        core().SetCalibrated(c.calibrated);
        EXPECT_EQ(core().OnSignalSample(c.code, c.lParam), 1);
        EXPECT_EQ(value(c.row), c.text) << c.code << " " << c.lParam;
    }
    // A code without a row of the table changes no cell, whether configured or not.
    const auto before = cells(m_list);
    for (unsigned code : {5u, 9u, 17u, 27u, 0xFFFFu}) sample(code, 1234);
    EXPECT_EQ(cells(m_list), before);
}

TEST_F(PanelTest, ValuesGoToTheTablesRowsWhateverTheFilesOrderAndUnconfiguredCodesUseTheDefaults)
{
    // O2 listed first, code 3 not configured at all.
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "0x000d=1\n", ""));
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "[Enabled signals]\n", "[Enabled signals]\n0x000d=1\n"));
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "0x0003=0\n", ""));
    startPanel();
    ASSERT_EQ(m_list.GetItemCount(), 20);
    EXPECT_EQ(m_list.GetItemData(0, COL_NAME), 13u);
    sample(13, 2090);
    EXPECT_EQ(value(9), "20.90");
    EXPECT_EQ(value(0), "");
    // Code 3 has a row in the table but no configuration: Factor 1000 and 2 decimals.
    sample(3, 2);
    EXPECT_EQ(value(3), "2000.00");
    core().SetCalibrated(false);
    sample(3, 2);
    EXPECT_EQ(value(3), "2");
}

TEST_F(PanelTest, LiveSamplesFromTheDeviceReachTheirRows)
{
    // The shipped list in reverse order: the values still go to the table's rows.
    std::string text = m_dir.read("CalibPFT.ini");
    const size_t from = text.find("[Enabled signals]\n") + 18, to = text.find("\n\n", from) + 1;
    std::istringstream keys(text.substr(from, to - from));
    std::vector<std::string> lines;
    for (std::string l; std::getline(keys, l);) lines.push_back(l);
    std::string reversed;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it + "\n";
    text.replace(from, to - from, reversed);
    m_dir.write("CalibPFT.ini", text);

    sim().setTestPattern(true);
    ASSERT_TRUE(m_pft.PrepareControlPanel());
    ASSERT_TRUE(core().InitPanel(m_sink));
    EXPECT_EQ(m_list.GetItemData(0, COL_NAME), 31u);
    std::map<std::uintptr_t, std::intptr_t> last;
    const auto end = Clock::now() + Ms(5000);
    while (last.size() < 4 && Clock::now() < end) {
        m_sink.waitTotal(m_sink.total() + 1, Ms(200));
        for (const Posted& p : m_sink.take()) {
            EXPECT_EQ(p.message, WM_SIGNAL_SAMPLE);
            core().OnSignalSample(p.wParam, p.lParam);
            last[p.wParam] = p.lParam;
        }
    }
    ASSERT_EQ(last.size(), 4u);
    CString expected;
    EXPECT_EQ(value(9), utf8(utlDtoa(expected, 0.01 * double(last[13]), 5, 2)));
    EXPECT_EQ(value(19), utf8(utlDtoa(expected, 0.001 * double(last[30]), 5, 3)));
    EXPECT_EQ(value(0), utf8(utlDtoa(expected, 0.1 * double(last[0]), 5, 1)));
    EXPECT_EQ(value(8), utf8(utlDtoa(expected, 0.01 * double(last[12]), 5, 2)));
    EXPECT_TRUE(core().Close());
}

TEST_F(PanelTest, ASweepHoldsOneHundredPointsDropsTheNextSampleAndStartsAgain)
{
    startPanel();
    clickChart(9); // O2
    ASSERT_EQ(g_wChartCode, 13);
    for (int i = 0; i < 100; ++i) sample(13, 1000 + i);
    G_Curve* curve = core().Curve();
    ASSERT_EQ(curve->GetCount(), 100);
    EXPECT_EQ(core().Points(), 100);
    EXPECT_EQ(curve->GetX(0), 0);
    EXPECT_EQ(curve->GetX(99), 99);
    EXPECT_DOUBLE_EQ(curve->GetY(99), 10.99);
    sample(12, 5); // another signal is not charted
    EXPECT_EQ(core().Points(), 100);

    const int invalidated = m_controls.invalidations[0];
    sample(13, 4000); // the 101st: dropped
    EXPECT_EQ(core().Points(), 0);
    EXPECT_EQ(curve->GetCount(), 100);
    EXPECT_DOUBLE_EQ(curve->GetY(99), 10.99);
    EXPECT_EQ(m_controls.invalidations[0], invalidated + 1);
    sample(13, 3000);
    EXPECT_EQ(core().Points(), 1);
    ASSERT_EQ(curve->GetCount(), 1);
    EXPECT_EQ(curve->GetX(0), 0);
    EXPECT_DOUBLE_EQ(curve->GetY(0), 30.0);

    // A new chart signal, the same one chosen again, and the O2 range each start a new sweep.
    for (auto reset : std::initializer_list<std::function<void()>>{
             [&] { clickChart(9); clickChart(9); },
             [&] { clickChart(8); },
             [&] { core().ApplyO2Range(); }}) {
        const unsigned code = g_wChartCode;
        const int points = core().Points();
        for (int i = 0; i < 10; ++i) sample(code, i);
        EXPECT_EQ(core().Points(), points + 10);
        reset();
        sample(g_wChartCode, 7);
        EXPECT_EQ(core().Points(), 1);
        EXPECT_EQ(curve->GetCount(), 1);
    }
    // No chart signal: nothing is charted.
    clickChart(8);
    ASSERT_EQ(g_wChartCode, CHART_CODE_NONE);
    sample(12, 1);
    EXPECT_EQ(core().Points(), 1);
}

TEST_F(PanelTest, TheVerticalAxisFollowsTheSignalTheModeAndTheO2Range)
{
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "Factor=0.025\nRangeMin=15\nRangeMax=40\n", "Factor=0.025\nRangeMin=\nRangeMax=\n"));
    const int o2Row = 9, pressureRow = 0;
    const int emptyRow = 15; // code 20, whose calibrated range was emptied above
    struct Case
    {
        int row;
        bool calibrated;
        bool fullRange;
        double min, max, step;
        const char* title;
    };
    const Case cases[] = {
        {o2Row, true, false, 0, 30, 3, "%"},
        {o2Row, true, true, 0, 110, 11, "%"},
        {o2Row, false, true, 0, 3000, 300, "%"}, // raw: the raw range, the calibrated unit
        {o2Row, false, false, 0, 3000, 300, "%"},
        {pressureRow, false, false, -200, 200, 40, "cmH2O"},
        {pressureRow, true, true, -20, 20, 4, "cmH2O"},
        {emptyRow, true, false, 0, 10, 1, "°C"},
        {emptyRow, false, false, 600, 1600, 100, "°C"},
    };
    startPanel();
    ASSERT_EQ(m_list.GetItemData(emptyRow, COL_NAME), 20u);
    EXPECT_EQ(axisY().title(), "y");
    EXPECT_EQ(axisY().min(), -2000);
    EXPECT_EQ(axisY().max(), 2000);
    EXPECT_EQ(axisY().step(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + (c.calibrated ? " calibrated" : " raw") + (c.fullRange ? " 100 %" : " 30 %"));
        m_controls.CheckDlgButton(IDC_PANEL_O2_RANGE, c.fullRange);
        core().ApplyO2Range();
        core().SetCalibrated(c.calibrated);
        if (m_listCore.SelectedRow() != c.row) clickChart(c.row);
        sample(g_wChartCode, 1);
        EXPECT_DOUBLE_EQ(axisY().min(), c.min);
        EXPECT_DOUBLE_EQ(axisY().max(), c.max);
        EXPECT_DOUBLE_EQ(axisY().step(), c.step);
        EXPECT_EQ(axisY().title(), c.title);
    }
}

// The chart drawn point by point while samples arrive is the chart drawn at once: the first
// point of a sweep draws it whole on a clean control, the others only add themselves.
TEST_F(PanelTest, ASweepDrawnPointByPointIsTheFullDrawing)
{
    startPanel();
    clickChart(9);
    m_controls.paint(core());
    int redraws = 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int i = 0; i < 101; ++i) {
            const int before = m_controls.invalidations[IDC_PANEL_CHART];
            sample(13, int(1500 + 1200 * std::sin(0.17 * i + sweep)));
            redraws += m_controls.invalidations[IDC_PANEL_CHART] - before;
            if (i == 0) m_controls.paint(core()); // the reset's repaint comes when the loop is idle
        }
        EXPECT_EQ(core().Points(), 0); // the 101st was dropped
        EXPECT_EQ(core().Curve()->GetCount(), 100);
        QImage full(m_controls.chart.size(), QImage::Format_RGB32);
        full.fill(Qt::white);
        {
            CImageDC dc(full);
            core().DrawChart(dc, CRect(0, 0, full.width(), full.height()));
        }
        int diff = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) diff += full.pixel(x, y) != m_controls.chart.pixel(x, y);
        EXPECT_EQ(diff, 0) << "sweep " << sweep;
        QImage blank(full.size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        EXPECT_FALSE(full == blank);
        m_controls.paint(core());       // the dropped sample's repaint
    }
    EXPECT_EQ(redraws, 0);
}

TEST_F(PanelTest, SaveSettingsWritesExactlyItsKeys)
{
    // Signals the list does not show keep their enable flags, whatever they hold.
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "0x0009=0\n", "0x0009=1\n"));
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "0x001b=0\n", "0x001b=1\n"));
    startPanel();
    const std::string before = m_dir.read("CalibPFT.ini");
    m_list.SetItemData(0, COL_ENABLE, 0); // code 0 off
    m_list.SetItemData(1, COL_ENABLE, 1); // code 1 on
    m_controls.SetSliderPos(IDC_PANEL_TIMER_RATE, 500);
    m_controls.SetSliderPos(IDC_PANEL_CH4_TRIMMER, 100);
    m_controls.SetSliderPos(IDC_PANEL_CO_TRIMMER, 200);
    m_controls.CheckDlgButton(IDC_PANEL_O2_RANGE, true);
    core().ApplyO2Range(); // 0 - 100 %: the O2 trimmer is kept for the FRC test
    m_controls.SetSliderPos(IDC_PANEL_O2_TRIMMER, 310);
    m_controls.SetDlgItemText(IDC_PANEL_DOSIMETER_TIME, L"1234");
    core().SaveSettings();
    const std::vector<std::string> expected = {
        "Enabled signals/0x0000=0",
        "Enabled signals/0x0001=1",
        "FRC gas calibration results/O2:Trimmer=310",
        "DLCO gas calibration results/CO:Trimmer=200",
        "DLCO gas calibration results/CH4:Trimmer=100",
        "Settings/DosimeterTime=1234",
        "Control Panel Settings/Timer rate=500",
    };
    EXPECT_EQ(changedKeys(before, m_dir.read("CalibPFT.ini")), expected);
}

TEST_F(PanelTest, SaveSettingsKeepsTheStoredDosimeterTimeForAnEntryTheDeviceWouldRefuse)
{
    startPanel();
    struct Case
    {
        const wchar_t* field;
        const char* stored;
    };
    const Case cases[] = {
        {L"60000", "60000"}, {L"60001", "60000"}, {L"70000", "60000"}, {L"-1", "60000"},
        {L"abc", "60000"},   {L"12abc", "60000"}, {L"", "60000"},    {L" 0 ", "0"},
    };
    for (const Case& c : cases) {
        m_controls.SetDlgItemText(IDC_PANEL_DOSIMETER_TIME, c.field);
        core().SaveSettings();
        const std::string text = m_dir.read("CalibPFT.ini");
        const size_t at = text.find("DosimeterTime=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.substr(at + 14, text.find('\n', at) - at - 14), c.stored) << ToUtf8(c.field);
    }
}

TEST_F(PanelTest, RefreshUnitsShowsTheUnitsOfTheMode)
{
    ASSERT_TRUE(m_dir.replace("CalibPFT.ini", "UM=state\nRawUM=state", "UM=state\nRawUM=raw"));
    startPanel();
    const int o2 = 9, valve = 16;
    EXPECT_EQ(utf8(m_list.GetItemText(o2, COL_UNIT)), "%");
    core().SetCalibrated(false);
    core().RefreshUnits();
    EXPECT_EQ(utf8(m_list.GetItemText(o2, COL_UNIT)), "0.01 %");
    EXPECT_EQ(utf8(m_list.GetItemText(valve, COL_UNIT)), "state"); // digital: its unit also raw
    core().SetCalibrated(true);
    core().RefreshUnits();
    EXPECT_EQ(utf8(m_list.GetItemText(o2, COL_UNIT)), "%");
}

} // namespace
