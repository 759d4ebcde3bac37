/*
 * Drives the device control panel without touching its window directly: controls are reached
 * through CPanelControls and the signal table through CSignalCells. InitPanel fills both from the
 * stored settings, sends the starting parameters and starts the acquisition. OnSignalSample then
 * takes one sample at a time into the table and, for the charted signal, onto the curve, while
 * OnCommand and OnSliderReleased turn user actions into parameters, control switches or mode
 * changes. The chart choice and its reset flag are process globals shared with the signal list.
 * Close ends the acquisition before it saves the settings.
 */
#include "brevan/panel/panelcore.h"

#include <algorithm>
#include <cwctype>

#include "brevan/calibsignal.h"
#include "brevan/orvikpft.h"
#include "brevan/params.h"
#include "graph/g_Graph.h"
#include "graph/g_curve.h"
#include "graph/graphsettings.h"
#include "library.h"
#include "link/dravo.h"
#include "platform/ini.h"
#include "platform/msgservice.h"
#include "platform/multires.h"

using brevan::LibraryResources;

namespace {

// String ids of CalibPFT.ini's sections and keys.
enum : UINT
{
    IDS_ERGO = 129,
    IDS_FRC = 130,
    IDS_DLCO = 131,
    IDS_O2_TRIMMER = 163,
    IDS_CO_TRIMMER = 165,
    IDS_CH4_TRIMMER = 166,
};
const wchar_t* const kPanelSettings = L"Control Panel Settings";
const wchar_t* const kTimerRate = L"Timer rate";
constexpr int kDefaultTimerRate = 250;

constexpr int kTrimmerMin = 0, kTrimmerMax = 511;
constexpr int kRateMin = 100, kRateMax = 1000, kRateTicks = 50;
constexpr int kDosimeterMax = 60000;
constexpr unsigned short CTRL_MAIN = 1;

// Never returns null: a string that is not found becomes an empty one.
const wchar_t* res(UINT id)
{
    const wchar_t* s = FindResString(brevanResModule(), id);
    return s ? s : L"";
}

// An edit field's text as a whole signed decimal integer (blanks around it allowed); false for
// anything else, so that a stray entry is never taken for 0.
bool fieldInt(const CString& text, long long& out)
{
    size_t i = 0, n = text.size();
    while (i < n && std::iswspace(text[i])) ++i;
    while (n > i && std::iswspace(text[n - 1])) --n;
    bool negative = false;
    if (i < n && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    // Nothing is left after the blanks and the sign, so an empty field and a lone "-" are both
    // refused. On any refusal out keeps its old value.
    if (i == n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + (text[i] - L'0');
        // Tested after each digit, so v never grows past 10,000,000,009 and cannot overflow,
        // however long the entry is.
        if (v > 1'000'000'000) return false;
    }
    out = negative ? -v : v;
    return true;
}

} // namespace

CPanelControls::~CPanelControls() = default;

CControlPanelCore::CControlPanelCore(CDravo* link, CDevice* port, CPanelControls& controls, CSignalCells& list)
    : m_pLink(link), m_pPort(port), m_controls(controls), m_list(list), m_acquisition(link, port),
      m_pSettingsDevice(std::make_unique<COrvikPFT>())
{
}

CControlPanelCore::~CControlPanelCore()
{
    // The acquisition is stopped and its sink detached before the graph and the curve go, because
    // an arriving sample would use them.
    m_acquisition.Stop(0);
    m_acquisition.DetachSink();
    // The graph looks at the curves it refers to when it goes, so it goes first.
    delete m_pGraph;
    delete m_pCurve;
}

bool CControlPanelCore::InitPanel(SampleSink& sink)
{
    LibraryResources scope;
    FillSignalRows(m_list, m_bCalibrated); // also clears the chart mark of the fixed rows
    g_wChartCode = CHART_CODE_NONE;
    initCommandControls();
    setupChart();
    // Reads the enable marks that FillSignalRows has just set, so the list must be filled first.
    SendEnableList(EnabledSignalList(m_list, SIGNAL_LIST_FIXED_ROWS), m_pPort, m_pLink);

    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    const int rate = ini.GetProfileIntW(kPanelSettings, kTimerRate, kDefaultTimerRate);
    sendParam(PAR_TIMER_RATE, rate);
    m_controls.SetSliderPos(IDC_PANEL_TIMER_RATE, rate);

    SendSignalParameters(m_pLink, m_pPort);
    // Comes after the general parameters and after initCommandControls, so the O2 gains, zero and
    // trimmer for the chosen range are the last ones sent. It also raises the chart reset flag,
    // which makes the first charted sample set up the axis.
    ApplyO2Range();
    // Started last, when the table, the chart and the device parameters are ready for samples.
    m_acquisition.Start(sink);
    return true;
}

void CControlPanelCore::initCommandControls()
{
    for (int id : {IDC_PANEL_GROUP_A1, IDC_PANEL_GROUP_A2, IDC_PANEL_GROUP_A3}) m_controls.CheckDlgButton(id, false);

    for (int id : {IDC_PANEL_CH4_TRIMMER, IDC_PANEL_CO_TRIMMER, IDC_PANEL_O2_TRIMMER})
        m_controls.SetSliderRange(id, kTrimmerMin, kTrimmerMax);
    m_controls.SetSliderRange(IDC_PANEL_TIMER_RATE, kRateMin, kRateMax);
    m_controls.SetSliderTicFreq(IDC_PANEL_TIMER_RATE, kRateTicks);

    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    // A stored trimmer outside the slider's range is brought to its nearest end before it is shown
    // and sent: 600 becomes 511, and a missing entry gives 0.
    const int ch4 = std::clamp(ini.GetProfileIntW(IDS_DLCO, IDS_CH4_TRIMMER, 0), kTrimmerMin, kTrimmerMax);
    const int co = std::clamp(ini.GetProfileIntW(IDS_DLCO, IDS_CO_TRIMMER, 0), kTrimmerMin, kTrimmerMax);
    const int o2 = std::clamp(ini.GetProfileIntW(IDS_ERGO, IDS_O2_TRIMMER, 0), kTrimmerMin, kTrimmerMax);
    m_controls.SetSliderPos(IDC_PANEL_CH4_TRIMMER, ch4);
    m_controls.SetSliderPos(IDC_PANEL_CO_TRIMMER, co);
    m_controls.SetSliderPos(IDC_PANEL_O2_TRIMMER, o2);
    sendParam(PAR_CH4_TRIMMER, ch4);
    sendParam(PAR_CO_TRIMMER, co);
    sendParam(PAR_O2_TRIMMER, o2);

    for (int id : {IDC_PANEL_SWITCH_25, IDC_PANEL_SWITCH_27, IDC_PANEL_SWITCH_1}) {
        m_controls.CheckDlgButton(id, true);
        m_controls.SetDlgItemText(id, L"On");
    }
    // Matches the "On" just shown for IDC_PANEL_SWITCH_1, whose control number is also 1.
    openCtrl(CTRL_MAIN, true);

    m_controls.EnableDlgItem(IDC_PANEL_MODE_C4, false);
    m_controls.CheckDlgButton(IDC_PANEL_RADIO_0, true);
    m_controls.SetDlgItemText(IDC_PANEL_DOSIMETER_TIME,
                              CString(std::to_wstring(m_pSettingsDevice->GetPrivateDosimeterTime())));
}

void CControlPanelCore::setupChart()
{
    m_chart.Legenda(G_Chart::SL_TOP_RIGHT, L"Verdana", 9, 2);
    m_pCurve = new G_Curve(L"Prova", CRV_SOLID, GCOLOR_AUTO, 1);
    m_pGraph = new G_Graph(0, false);
    G_AsseX* x = m_pGraph->AsseX();
    x->Format(L"x", G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, false);
    x->Autoscale(false, false);
    x->Range(0, kSweepPoints, 0);
    G_AsseY* y = m_pGraph->AsseY();
    y->Format(L"y", G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, false);
    y->Autoscale(false, false);
    // Holds only until the first charted sample, when SetChartAxis puts in the signal's own unit
    // and range.
    y->Range(-2000, 2000, 0);
    // The two indexes returned by Attach are kept because AddPtToCrv finds the curve by them. The
    // graph and the curve stay owned by this class and are deleted in its destructor.
    m_nCurve = m_pGraph->Attach(m_pCurve, false);
    m_nGraph = m_chart.Attach(m_pGraph, false);
    graphAntiAliasing(true);
}

long CControlPanelCore::OnSignalSample(std::uintptr_t wParam, std::intptr_t lParam)
{
    LibraryResources scope;
    const auto code = static_cast<unsigned short>(wParam & 0xFFFF);
    // The low 16 bits are read as a signed word: 0xFFFF becomes -1, and 0x7FFF stays 32767.
    const auto sample = static_cast<short>(static_cast<std::uint16_t>(lParam & 0xFFFF));
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    CCalibSignal signal;
    signal.LoadByCode(code, ini); // not configured: the constructed record's values
    signal.SetRawValue(sample);
    const bool raw = !m_bCalibrated;
    const int row = SignalValueRow(code);
    if (row >= 0) m_list.SetItemText(row, COL_VALUE, signal.FormatValue(raw));
    // The table and the chart use the same raw or calibrated choice. The test against
    // CHART_CODE_NONE keeps a sample that happens to carry that code off the chart when no signal
    // is chosen.
    if (g_wChartCode != CHART_CODE_NONE && g_wChartCode == code) AddChartPoint(signal.GetValue(raw));
    return 1;
}

void CControlPanelCore::AddChartPoint(double value)
{
    if (!m_pCurve) return; // before the chart is set up
    // The flag is raised by a new chart choice or a new O2 range and is taken up here, by the next
    // charted sample. With the count back at 0, that same sample becomes the first point of the
    // new sweep.
    if (g_bChartReset) {
        m_nPoints = 0;
        g_bChartReset = false;
        SetChartAxis();
        m_controls.Invalidate(0);
    }
    if (m_nPoints == 0) {
        const double x = 0;
        // Replaces all of the curve's data with this single point, which is how the previous sweep
        // is discarded.
        m_pCurve->SetData(1, &x, &value, nullptr, nullptr, nullptr, true);
        m_nPoints = 1;
        // A new sweep is drawn on a clean chart, not over the last one.
        m_controls.RedrawItem(IDC_PANEL_CHART, [this](CDC& dc, const CRect& client) { DrawChart(dc, client); });
    } else if (m_nPoints >= kSweepPoints) {
        // This sample is dropped; the next one starts the new sweep.
        m_nPoints = 0;
        m_controls.Invalidate(0);
    } else {
        // The point takes the old count as its x, so a sweep runs from 0 to kSweepPoints - 1,
        // inside the fixed x range.
        const double x = m_nPoints++;
        bool drawn = false, redraw = false;
        m_controls.DrawOnItem(IDC_PANEL_CHART, [&](CDC& dc, const CRect&) {
            // Shows whether the callback ran at all. It captures locals by reference, so
            // DrawOnItem must call it before returning.
            drawn = true;
            redraw = m_chart.AddPtToCrv(&dc, m_nGraph, m_nCurve, x, value, 0, 0, 0);
        });
        if (!drawn) m_pCurve->AddPoint(x, value); // no chart on screen: keep the sweep's data
        if (redraw) m_controls.Invalidate(IDC_PANEL_CHART);
    }
}

// Fits the y axis to the charted signal in its current raw or calibrated form. Called from
// AddChartPoint when a reset is pending.
void CControlPanelCore::SetChartAxis()
{
    if (!m_pGraph) return;
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    CCalibSignal signal;
    signal.LoadByCode(g_wChartCode, ini);
    double min = 0, max = 0;
    // Calibrated O2 on the full range has a fixed axis of 0 to 110, which the step below divides
    // into tenths of 11. In every other case the signal's own range is used.
    if (m_bO2FullRange && g_wChartCode == SIGNAL_O2 && m_bCalibrated) {
        min = 0;
        max = 110;
    } else {
        signal.GetRange(!m_bCalibrated, min, max);
    }
    G_AsseY* y = m_pGraph->AsseY();
    y->Format(signal.GetUM().c_str(), G_Asse::FA_NUMBER, 4, 2, G_Asse::TS_EXTERNAL, false, false);
    y->Range(min, max, (max - min) / 10);
}

void CControlPanelCore::DrawChart(CDC& dc, const CRect& client)
{
    CRect r = client;
    m_chart.Draw(&dc, &r);
}

// Applies the O2 range check box to the caption, the slider, the axis and the device. It runs once
// at the start and again at each click on the box.
void CControlPanelCore::ApplyO2Range()
{
    LibraryResources scope;
    g_bChartReset = true;
    const bool full = m_controls.IsDlgButtonChecked(IDC_PANEL_O2_RANGE);
    int gain = 0, zero = 0, trimmer = 0;
    // The last argument is the inverse of the check box: true asks for the parameters of the small
    // range.
    m_pSettingsDevice->GetO2Parameters(gain, zero, trimmer, !full);
    m_controls.SetDlgItemText(IDC_PANEL_O2_RANGE, full ? L"0 - 100 %" : L"0 - 30 %");
    // The device gets what the slider shows, as at the panel's start: a stored trimmer
    // outside the slider's range is not sent as it is.
    trimmer = std::clamp(trimmer, kTrimmerMin, kTrimmerMax);
    m_controls.SetSliderPos(IDC_PANEL_O2_TRIMMER, trimmer);
    // SetChartAxis picks the axis by this flag, and SaveSettings picks the section in which the O2
    // trimmer is stored.
    m_bO2FullRange = full;
    sendParam(PAR_O2_RANGE, full ? 2 : 1);
    // One gain serves both the Ins and the Exp parameter.
    sendParam(SignalParamCode(SIGNAL_O2, SUBPAR_GAIN_INS), gain);
    sendParam(SignalParamCode(SIGNAL_O2, SUBPAR_GAIN_EXP), gain);
    sendParam(SignalParamCode(SIGNAL_O2, SUBPAR_ZERO), zero);
    sendParam(PAR_O2_TRIMMER, trimmer);
    sendParam(PAR_ANALYZER_PRESSURE_ERGO_FRC, m_pSettingsDevice->GetAnalyzerPressure(full ? 2 : 1));
}

void CControlPanelCore::RefreshUnits()
{
    ::RefreshUnits(m_list, m_bCalibrated);
}

bool CControlPanelCore::Close()
{
    // Ended first so that the settings are saved after the acquisition has been told to close.
    // They are saved whatever the result, which is passed on to the caller.
    const bool ended = m_acquisition.Close();
    SaveSettings();
    return ended;
}

void CControlPanelCore::SaveSettings()
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    const wchar_t* enabled = res(IDS_ENABLED_SIGNALS);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        CString key;
        // The key is the signal's code in four hex digits: code 16 gives "0x0010". A disabled
        // signal is written as 0 and not removed, because FillSignalRows builds its rows from the
        // keys of this section.
        key.Format(L"0x%04x", static_cast<unsigned>(m_list.GetItemData(row, COL_NAME)));
        ini.WriteProfileInt(enabled, key.c_str(), m_list.GetItemData(row, COL_ENABLE) == 1 ? 1 : 0);
    }
    ini.WriteProfileInt(kPanelSettings, kTimerRate, m_controls.GetSliderPos(IDC_PANEL_TIMER_RATE));
    ini.WriteProfileInt(IDS_DLCO, IDS_CH4_TRIMMER, m_controls.GetSliderPos(IDC_PANEL_CH4_TRIMMER));
    ini.WriteProfileInt(IDS_DLCO, IDS_CO_TRIMMER, m_controls.GetSliderPos(IDC_PANEL_CO_TRIMMER));
    // Each O2 range has its own stored trimmer: the full range writes to the IDS_FRC section, the
    // small one to IDS_ERGO.
    ini.WriteProfileInt(m_bO2FullRange ? IDS_FRC : IDS_ERGO, IDS_O2_TRIMMER, m_controls.GetSliderPos(IDC_PANEL_O2_TRIMMER));
    // Only a time the device would take is stored: a stray entry left in the field must not
    // replace the stored time by 0 or by its low 16 bits.
    long long ms = 0;
    if (fieldInt(m_controls.GetDlgItemText(IDC_PANEL_DOSIMETER_TIME), ms) && ms >= 0 && ms <= kDosimeterMax)
        m_pSettingsDevice->SetPrivateDosimeterTime(static_cast<unsigned short>(ms));
}

PanelLinkStatus CControlPanelCore::UpdateStatus()
{
    // Silence means something only while the acquisition runs and at least one signal is enabled;
    // otherwise the monitor would report an idle device as not responding.
    const bool expected = m_acquisition.IsRunning() && !EnabledSignalList(m_list, m_list.GetItemCount()).empty();
    // Without a link the counters are all default values, and the status still gets worked out.
    const DravoStats stats = m_pLink ? m_pLink->GetStats() : DravoStats{};
    return m_monitor.Update(stats, m_acquisition.Refused(), IsLinkOpen(m_pPort), expected);
}

// ---- commands

namespace {

// Device control switches: control number, captions checked / unchecked, and whether checking
// opens the control (15102 closes its control when it shows "On").
struct Switch
{
    int id;
    unsigned short control;
    const wchar_t* on;
    const wchar_t* off;
    bool openWhenChecked;
};
const Switch kSwitches[] = {
    {IDC_PANEL_SWITCH_1, 1, L"On", L"Off", true},
    {IDC_PANEL_SWITCH_28, 28, L"High Speed", L"Low Speed", true},
    {IDC_PANEL_SWITCH_25, 25, L"On", L"Off", false},
    {IDC_PANEL_SWITCH_6, 6, L"On", L"Off", true},
    {IDC_PANEL_SWITCH_27, 27, L"On", L"Off", true},
    {IDC_PANEL_SWITCH_26, 26, L"On", L"Off", true},
};

constexpr int kGroupA[] = {IDC_PANEL_GROUP_A1, IDC_PANEL_GROUP_A2, IDC_PANEL_GROUP_A3};
constexpr int kGroupB[] = {IDC_PANEL_GROUP_B1, IDC_PANEL_GROUP_B2, IDC_PANEL_GROUP_B3};
constexpr unsigned short CTRL_GROUP_B = 17;

// The sliders with their edit field, Set button, parameter and accepted values.
struct SliderCommand
{
    int slider, edit, set;
    unsigned short param;
    int min, max;
    const wchar_t* message;
};
// One row ties together everything about a slider, so OnCommand, OnSliderReleased, OnSliderDrawn
// and SetButtonOf share it. The limits in a message are plain text and must be changed along with
// min and max.
const SliderCommand kSliders[] = {
    {IDC_PANEL_CH4_TRIMMER, IDC_PANEL_CH4_TRIMMER_EDIT, IDC_PANEL_SET_CH4, PAR_CH4_TRIMMER, kTrimmerMin, kTrimmerMax,
     tellan::MessageText(L"Please insert a value between 0 and 511")},
    {IDC_PANEL_CO_TRIMMER, IDC_PANEL_CO_TRIMMER_EDIT, IDC_PANEL_SET_CO, PAR_CO_TRIMMER, kTrimmerMin, kTrimmerMax,
     tellan::MessageText(L"Please insert a value between 0 and 511")},
    {IDC_PANEL_O2_TRIMMER, IDC_PANEL_O2_TRIMMER_EDIT, IDC_PANEL_SET_O2, PAR_O2_TRIMMER, kTrimmerMin, kTrimmerMax,
     tellan::MessageText(L"Please insert a value between 0 and 511")},
    {IDC_PANEL_TIMER_RATE, IDC_PANEL_TIMER_RATE_EDIT, IDC_PANEL_SET_RATE, PAR_TIMER_RATE, kRateMin, kRateMax,
     tellan::MessageText(L"Please insert a value between 100 and 1000")},
};

// Returns the first row that satisfies pred, or null. The callers search by Set button, slider or
// edit field, and an id that belongs to no slider is an ordinary case.
template <class Pred> const SliderCommand* findSlider(Pred pred)
{
    for (const SliderCommand& s : kSliders)
        if (pred(s)) return &s;
    return nullptr;
}

bool anyChecked(const CPanelControls& c, const int (&ids)[3])
{
    return std::any_of(std::begin(ids), std::end(ids), [&](int id) { return c.IsDlgButtonChecked(id); });
}

} // namespace

// Records the command before sending it, so the text also shows one that failed. The value is
// shown as the 16-bit word it becomes: -1 appears as 65535.
bool CControlPanelCore::sendParam(unsigned short code, int value)
{
    m_lastCommand.Format(L"Last sent: 0x%03X = %u", unsigned(code), unsigned(value) & 0xFFFFu);
    return SendParamWord(m_pPort, m_pLink, code, value);
}

bool CControlPanelCore::openCtrl(unsigned short control, bool open)
{
    m_lastCommand.Format(open ? L"Last sent: OpenCtrl %u" : L"Last sent: CloseCtrl %u", unsigned(control));
    if (!m_pLink) return false;
    return open ? m_pLink->OpenCtrl(m_pPort, control) : m_pLink->CloseCtrl(m_pPort, control);
}

bool CControlPanelCore::modeChange(unsigned char mode, unsigned char sub)
{
    m_lastCommand.Format(L"Last sent: ModeChange %u, %u", unsigned(mode), unsigned(sub));
    return m_pLink && m_pLink->ModeChange(m_pPort, mode, sub);
}

// Handles one control's command and returns true if the id is known here, even when the entry was
// refused with a message. Table-driven switches, groups and Set buttons are tried first, then the
// single buttons. False leaves the id to the caller.
bool CControlPanelCore::OnCommand(int id)
{
    LibraryResources scope;
    for (const Switch& s : kSwitches) {
        if (s.id != id) continue;
        const bool checked = m_controls.IsDlgButtonChecked(id);
        m_controls.SetDlgItemText(id, checked ? s.on : s.off);
        // Equality covers both kinds of switch. Checking number 6 gives true == true and opens its
        // control; checking number 25 gives true == false and closes it, and unchecking 25 opens
        // it.
        openCtrl(s.control, checked == s.openWhenChecked);
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        if (kGroupA[i] == id) {
            onGroupA(i);
            return true;
        }
        if (kGroupB[i] == id) {
            onGroupB(i);
            return true;
        }
    }
    if (const SliderCommand* s = findSlider([id](const SliderCommand& c) { return c.set == id; })) {
        long long v = 0;
        // The text is checked in full before the slider moves, so a refused entry changes neither
        // the slider nor the device.
        if (!fieldInt(m_controls.GetDlgItemText(s->edit), v) || v < s->min || v > s->max) {
            AfxMessageBox(s->message, MB_OK);
            return true;
        }
        m_controls.SetSliderPos(s->slider, int(v));
        sendParam(s->param, int(v));
        return true;
    }
    switch (id) {
    case IDC_PANEL_GROUP_C2:
        // C1 and C2 exclude each other, but both may be off, which sends mode 0. The C4 button is
        // enabled only while C2 is checked.
        if (m_controls.IsDlgButtonChecked(IDC_PANEL_GROUP_C1)) m_controls.CheckDlgButton(IDC_PANEL_GROUP_C1, false);
        if (m_controls.IsDlgButtonChecked(IDC_PANEL_GROUP_C2)) {
            m_controls.EnableDlgItem(IDC_PANEL_MODE_C4, true);
            sendParam(PAR_MODE_GROUP_C, 2);
        } else {
            m_controls.EnableDlgItem(IDC_PANEL_MODE_C4, false);
            sendParam(PAR_MODE_GROUP_C, 0);
        }
        return true;
    case IDC_PANEL_GROUP_C1:
        if (m_controls.IsDlgButtonChecked(IDC_PANEL_GROUP_C2)) m_controls.CheckDlgButton(IDC_PANEL_GROUP_C2, false);
        if (m_controls.IsDlgButtonChecked(IDC_PANEL_GROUP_C1)) {
            m_controls.EnableDlgItem(IDC_PANEL_MODE_C4, false);
            sendParam(PAR_MODE_GROUP_C, 1);
        } else {
            sendParam(PAR_MODE_GROUP_C, 0);
        }
        return true;
    case IDC_PANEL_MODE_C3: sendParam(PAR_MODE_GROUP_C, 3); return true;
    case IDC_PANEL_MODE_C4: sendParam(PAR_MODE_GROUP_C, 4); return true;
    case IDC_PANEL_PARAM_854: sendParam(PAR_PANEL_COMMAND, 1); return true;
    case IDC_PANEL_RADIO_0: sendParam(PAR_OPERATING_SELECTION, 0); return true;
    case IDC_PANEL_RADIO_1: sendParam(PAR_OPERATING_SELECTION, 1); return true;
    case IDC_PANEL_RADIO_4: sendParam(PAR_OPERATING_SELECTION, 4); return true;
    case IDC_PANEL_O2_RANGE: ApplyO2Range(); return true;
    case IDC_PANEL_RAW: {
        const bool raw = m_controls.IsDlgButtonChecked(IDC_PANEL_RAW);
        // Must be set before RefreshUnits, which reads it to choose the units. Later samples are
        // formatted by it too.
        m_bCalibrated = !raw;
        m_controls.SetDlgItemText(IDC_PANEL_RAW, raw ? L"RAW/calibrated data" : L"CALIBRATED/raw data");
        modeChange(0, raw ? 0 : 1);
        RefreshUnits();
        return true;
    }
    case IDC_PANEL_SEND_DOSIMETER: {
        long long ms = 0;
        if (fieldInt(m_controls.GetDlgItemText(IDC_PANEL_DOSIMETER_TIME), ms) && ms >= 0 && ms <= kDosimeterMax) {
            // The new time goes to the device only; it is stored when SaveSettings reads the
            // field. The limit of 60000 fits the 16-bit word.
            sendParam(PAR_DOSIMETER_TIME, int(ms));
        } else {
            AfxMessageBox(L"Please insert a value between 0 and 60000 msec!", MB_OK | MB_ICONEXCLAMATION);
            m_controls.SetDlgItemText(IDC_PANEL_DOSIMETER_TIME,
                                      CString(std::to_wstring(m_pSettingsDevice->GetPrivateDosimeterTime())));
        }
        return true;
    }
    default: return false;
    }
}

// Group A allows one checked box at most. Checking one sends its number from 1 to 3, and 0 is sent
// once none is left.
void CControlPanelCore::onGroupA(int index)
{
    const int id = kGroupA[index];
    if (m_controls.IsDlgButtonChecked(id)) {
        // A1 and A2 rule out group B, so its boxes are cleared and its mode is set to 0 first. A3
        // goes together with group B and leaves it alone.
        if (id != IDC_PANEL_GROUP_A3) {
            for (int b : kGroupB) m_controls.CheckDlgButton(b, false);
            sendParam(PAR_MODE_GROUP_B, 0);
        }
        for (int other : kGroupA)
            if (other != id) m_controls.CheckDlgButton(other, false);
        sendParam(PAR_MODE_GROUP_A, index + 1);
    } else if (!anyChecked(m_controls, kGroupA)) {
        sendParam(PAR_MODE_GROUP_A, 0);
    }
}

// Checking a box here also marks A3 and clears A1 and A2. For B2 the device gets group A mode 0,
// then the opening of control 17, then group B mode 2.
void CControlPanelCore::onGroupB(int index)
{
    const int id = kGroupB[index];
    if (m_controls.IsDlgButtonChecked(id)) {
        for (int other : kGroupB)
            if (other != id) m_controls.CheckDlgButton(other, false);
        m_controls.CheckDlgButton(IDC_PANEL_GROUP_A3, true);
        m_controls.CheckDlgButton(IDC_PANEL_GROUP_A1, false);
        m_controls.CheckDlgButton(IDC_PANEL_GROUP_A2, false);
        sendParam(PAR_MODE_GROUP_A, 0);
        openCtrl(CTRL_GROUP_B, true);
        sendParam(PAR_MODE_GROUP_B, index + 1);
    } else if (!anyChecked(m_controls, kGroupB)) {
        // With the last box of the group off, the A3 mark set along with it goes too, and the
        // control is closed before mode 0 is sent.
        m_controls.CheckDlgButton(IDC_PANEL_GROUP_A3, false);
        openCtrl(CTRL_GROUP_B, false);
        sendParam(PAR_MODE_GROUP_B, 0);
    }
}

// The device gets the value only on release, not for every position passed during a drag.
void CControlPanelCore::OnSliderReleased(int sliderId)
{
    if (const SliderCommand* s = findSlider([sliderId](const SliderCommand& c) { return c.slider == sliderId; }))
        sendParam(s->param, m_controls.GetSliderPos(sliderId));
}

// Copies the slider's position into its edit field, so the two agree after a drag and after a
// position set from code. Nothing is sent.
void CControlPanelCore::OnSliderDrawn(int sliderId)
{
    if (const SliderCommand* s = findSlider([sliderId](const SliderCommand& c) { return c.slider == sliderId; })) {
        CString text;
        text.Format(L"%d", m_controls.GetSliderPos(sliderId));
        m_controls.SetDlgItemText(s->edit, text);
    }
}

// Gives the button that belongs to an edit field, or 0 for a field without one. The dosimeter time
// has no slider and so is answered apart from the table.
int CControlPanelCore::SetButtonOf(int editId)
{
    if (editId == IDC_PANEL_DOSIMETER_TIME) return IDC_PANEL_SEND_DOSIMETER;
    const SliderCommand* s = findSlider([editId](const SliderCommand& c) { return c.edit == editId; });
    return s ? s->set : 0;
}
