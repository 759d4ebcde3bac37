// The control panel below its dialog: the start sequence, sample handling, the live chart,
// the O2 range, closing and the saved settings.  The dialog (template 15030) keeps the widgets
// and forwards to CControlPanelCore; the core reaches the widgets only through CPanelControls
// (by control id) and CSignalCells (the signal list), so that it runs without any window.
//
//     CControlPanelCore core(link, port, controls, list);    // at the dialog's construction
//     core.InitPanel(sink);                  // OnInitDialog, after the base and the list columns
//     core.OnSignalSample(wParam, lParam);   // WM_SIGNAL_SAMPLE, on the user-interface thread
//     core.DrawChart(dc, rect);              // WM_DRAWITEM of the chart control
//     core.Close();                          // Close: stop, save; then the dialog ends with 0
//
// Everything but the acquisition thread runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "brevan/brevan_api.h"
#include "brevan/panel/acquisition.h"
#include "brevan/panel/linkstatus.h"
#include "brevan/panel/signallist.h"
#include "graph/g_Chart.h"

class CDC;
class CDevice;
class CDravo;
class COrvikPFT;
class G_Curve;
class G_Graph;

// Controls of the panel's template.
enum : int
{
    IDC_PANEL_O2_TRIMMER = 15030,    // slider 0 - 511
    IDC_PANEL_O2_TRIMMER_EDIT = 15031,
    IDC_PANEL_SWITCH_27 = 15040,     // device control switches
    IDC_PANEL_SWITCH_26 = 15041,
    IDC_PANEL_GROUP_B1 = 15042,      // group B: 0x847 and device control 17
    IDC_PANEL_GROUP_B2 = 15043,
    IDC_PANEL_GROUP_B3 = 15044,
    IDC_PANEL_PARAM_854 = 15045,     // 0x854 = 1
    IDC_PANEL_SET_CH4 = 15049,       // Set buttons of the sliders
    IDC_PANEL_SET_CO = 15050,
    IDC_PANEL_SET_O2 = 15051,
    IDC_PANEL_MODE_C3 = 15052,       // 0x848 = 3
    IDC_PANEL_SET_RATE = 15054,
    IDC_PANEL_CLOSE = 15058,
    IDC_PANEL_GAIN = 15038,
    IDC_PANEL_O2_RANGE = 15056,      // check: 0 - 100 %
    IDC_PANEL_MODE_C4 = 15059,       // 0x848 = 4
    IDC_PANEL_DOSIMETER_TIME = 15063,
    IDC_PANEL_SEND_DOSIMETER = 15064,
    IDC_PANEL_RADIO_0 = 15066,       // 0x842 = 0, 1, 4
    IDC_PANEL_RADIO_1 = 15067,
    IDC_PANEL_RADIO_4 = 15068,
    IDC_PANEL_GROUP_A1 = 15088,      // group A: 0x849
    IDC_PANEL_GROUP_A2 = 15089,
    IDC_PANEL_GROUP_A3 = 15090,
    IDC_PANEL_LIST = 15091,
    IDC_PANEL_CH4_TRIMMER = 15092,   // slider 0 - 511
    IDC_PANEL_CO_TRIMMER = 15093,    // slider 0 - 511
    IDC_PANEL_TIMER_RATE = 15094,    // slider 100 - 1000, tick every 50
    IDC_PANEL_CH4_TRIMMER_EDIT = 15095,
    IDC_PANEL_CO_TRIMMER_EDIT = 15096,
    IDC_PANEL_TIMER_RATE_EDIT = 15097,
    IDC_PANEL_GROUP_C2 = 15098,      // group C: 0x848
    IDC_PANEL_GROUP_C1 = 15099,
    IDC_PANEL_SWITCH_1 = 15100,      // device control 1
    IDC_PANEL_SWITCH_28 = 15101,     // device control 28
    IDC_PANEL_SWITCH_25 = 15102,     // device control 25
    IDC_PANEL_RAW = 15103,           // check: raw values
    IDC_PANEL_CHART = 15104,         // owner-drawn frame of the chart
    IDC_PANEL_STATUS = 15105,        // the status line
    IDC_PANEL_SWITCH_6 = 15106,      // device control 6
};

// The dialog's controls as the core needs them, by id.  A control that does not exist reads as
// unchecked, empty, position 0, and ignores writes, as GetDlgItem's callers expect.
class BREVAN_API CPanelControls
{
public:
    using DrawFn = std::function<void(CDC& dc, const CRect& client)>;

    virtual ~CPanelControls();
    virtual void CheckDlgButton(int id, bool checked) = 0;
    virtual bool IsDlgButtonChecked(int id) const = 0;
    virtual void SetDlgItemText(int id, const CString& text) = 0;
    virtual CString GetDlgItemText(int id) const = 0;
    virtual void EnableDlgItem(int id, bool enable) = 0;
    // Sliders: the position stays inside the range, as a slider control keeps it.
    virtual void SetSliderRange(int id, int min, int max) = 0;
    virtual void SetSliderTicFreq(int id, int freq) = 0;
    virtual void SetSliderPos(int id, int pos) = 0;
    virtual int GetSliderPos(int id) const = 0;
    // Invalidates with erasing: a control, or the whole dialog for id 0.
    virtual void Invalidate(int id) = 0;
    // Draws on the control's client area as it is now (incremental drawing).
    virtual void DrawOnItem(int id, const DrawFn& draw) = 0;
    // Erases the control's client area, then draws on it (a full drawing).
    virtual void RedrawItem(int id, const DrawFn& draw) = 0;
};

class BREVAN_API CControlPanelCore
{
public:
    static constexpr int kSweepPoints = 100;

    // The link and port stay owned by the device object, the controls and the list by the
    // dialog; all outlive the core.  Creates the panel's own settings device (which makes sure
    // CalibPFT.ini exists) and the acquisition state.
    CControlPanelCore(CDravo* link, CDevice* port, CPanelControls& controls, CSignalCells& list);
    // Joins the acquisition thread, which never posts again, then deletes curve and graph.
    ~CControlPanelCore();
    CControlPanelCore(const CControlPanelCore&) = delete;
    CControlPanelCore& operator=(const CControlPanelCore&) = delete;

    // OnInitDialog after the base initialization, in this order: signal rows, chart mark and
    // chart code cleared, the command controls with the trimmers' upload and OpenCtrl 1, the
    // chart, the enabled-signal list, the timer rate, every signal's parameters, the O2 range,
    // and the acquisition thread posting to `sink` last.  Returns true.
    bool InitPanel(SampleSink& sink);

    // WM_SIGNAL_SAMPLE: the sample converted and shown in the code's row, and charted when the
    // code is the chart's.  Returns 1.
    long OnSignalSample(std::uintptr_t wParam, std::intptr_t lParam);
    // One point of the sweep: a reset or a full sweep starts again at x = 0.
    void AddChartPoint(double value);
    // The vertical axis for the chart's signal (range and unit of the current mode).
    void SetChartAxis();
    // WM_DRAWITEM of the chart control.
    void DrawChart(CDC& dc, const CRect& client);

    // The O2 range switch in its current state: reset, the range's gain, zero, trimmer and
    // pressure to the device, the trimmer slider and the switch's caption.
    void ApplyO2Range();
    // RefreshUnits of the signal list for the current mode.
    void RefreshUnits();

    // Close: TestEnd, 1000 ms, stop the thread (waiting at most 3000 ms), SaveSettings.  The
    // dialog then ends with 0.  True when the thread has ended.
    bool Close();
    // The enable checks, the timer rate, the trimmers and the dosimeter time into CalibPFT.ini.
    void SaveSettings();

    // The status line, once a second.
    PanelLinkStatus UpdateStatus();

    // A command control was clicked (its new check state already shown): the device calls and
    // control changes of that command.  False when `id` is no command of the core.  Entries of
    // the edit fields that are no whole number in the accepted values are answered with a
    // message and change nothing.
    bool OnCommand(int id);
    // A slider was let go (capture release) or ended its scroll: its parameter with its position.
    void OnSliderReleased(int sliderId);
    // A slider was drawn: its edit field shows its position.
    void OnSliderDrawn(int sliderId);
    // The button that sends the value of an edit field (Enter in the field presses it); 0 for none.
    static int SetButtonOf(int editId);
    // The last parameter write, control switch or mode change sent, for the status line
    // ("Last sent: 0x847 = 2"); empty before the first.
    const CString& LastCommand() const { return m_lastCommand; }

    // Cleared while the gain dialog is open (OpenGainDialog).
    void SetAcquire(bool on) { m_acquisition.SetAcquire(on); }
    bool IsCalibrated() const { return m_bCalibrated; }
    void SetCalibrated(bool calibrated) { m_bCalibrated = calibrated; }
    bool IsO2FullRange() const { return m_bO2FullRange; }

    CDravo* Link() const { return m_pLink; }
    CDevice* Port() const { return m_pPort; }
    CAcquisition& Acquisition() { return m_acquisition; }
    COrvikPFT& SettingsDevice() { return *m_pSettingsDevice; }
    G_Chart& Chart() { return m_chart; }
    G_Curve* Curve() const { return m_pCurve; }
    int Points() const { return m_nPoints; }

private:
    void initCommandControls();
    void setupChart();
    void onGroupA(int index);
    void onGroupB(int index);
    // The device calls of the panel, remembered for the status line.
    bool sendParam(unsigned short code, int value);
    bool openCtrl(unsigned short control, bool open);
    bool modeChange(unsigned char mode, unsigned char sub);

    CDravo* m_pLink;
    CDevice* m_pPort;
    CPanelControls& m_controls;
    CSignalCells& m_list;
    CAcquisition m_acquisition;     // m_hThread, m_bRunning, m_bAcquire
    bool m_bCalibrated = true;
    bool m_bO2FullRange = false;
    std::unique_ptr<COrvikPFT> m_pSettingsDevice;
    G_Chart m_chart{G_Chart::SL_NONE, 0, GCOLOR_AUTO, GCOLOR_NONE};
    int m_nPoints = 0;
    G_Curve* m_pCurve = nullptr;
    G_Graph* m_pGraph = nullptr;
    int m_nGraph = 0;
    int m_nCurve = 0;
    CLinkMonitor m_monitor;
    CString m_lastCommand;
};
