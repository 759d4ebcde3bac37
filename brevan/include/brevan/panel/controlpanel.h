// The control panel (template 15030): the signal list with live values, the live chart, the
// device's commands and a status line, over the panel's core (panelcore.h), which holds the
// logic.  COrvikPFT::ExecControlPanel runs it modally on its open link:
//
//     CControlPanel panel(parent, link, port);
//     panel.DoModal();                       // 0 once Close (15058) or timer 1 ended it
//
// Samples reach the dialog as WM_SIGNAL_SAMPLE posted by the acquisition thread through the
// window's bounded queue; samples the full queue refuses are dropped and counted.  Enter,
// Escape and the close box do nothing.  The thread is joined before the dialog's members go,
// and a sample posted to a window that is gone is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "brevan/brevan_api.h"
#include "brevan/panel/caliblist.h"
#include "brevan/panel/panelcore.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/slider.h"

// Posts the acquisition thread's samples to the panel's window.  At most kMaxInFlight samples
// wait in the window's queue at a time: a device that floods the link fills neither the queue
// (whose cap would refuse every other posted message) nor the time the event loop needs to
// get to a message posted after them.
class BREVAN_API CPanelSampleSink : public SampleSink
{
public:
    static constexpr std::uint32_t kMaxInFlight = 500;

    // The window that gets the samples; none: every sample is refused.
    void SetWindow(HWND h);
    // False when the window is gone, or too many samples wait for it: the sample is dropped.
    bool Post(UINT message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // The window has taken one sample out of its queue (user-interface thread).
    void Handled();
    std::uint32_t InFlight() const { return m_nInFlight.load(); }

private:
    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<std::uint32_t> m_nInFlight{0};
};

class COrvikPFT;

// True while COrvikPFT::ExecControlPanel of `device` runs (its preparation or its panel); it
// refuses to start a second one meanwhile, and the port must stay open until it returns.
BREVAN_API bool IsControlPanelRunning(const COrvikPFT* device);

class BREVAN_API CControlPanel : public CDialog
{
public:
    enum : UINT { IDD = 15030 };
    // Timer 1 closes the panel and then posts this command to the parent.
    static constexpr UINT_PTR kCloseTimer = 1;
    static constexpr WORD kClosedCommand = 9002;
    // The status line's timer.
    static constexpr UINT_PTR kStatusTimer = 2;
    static constexpr UINT kStatusMs = 1000;

    // The link and port stay owned by the device object and outlive the panel.
    CControlPanel(CWnd* parent, CDravo* link, CDevice* port);
    // Joins the acquisition thread first.
    ~CControlPanel() override;

    void DoDataExchange(CDataExchange* dx) override;
    // The base initialization, the list's columns, then the core's start (the thread last).
    BOOL OnInitDialog() override;
    // Enter presses the Set button of the edit field that has the focus, and else does nothing.
    void OnOK() override;
    void OnCancel() override;
    // A command control of the device: the core's command, then the status line.
    void OnPanelCommand(int id);
    // The end of a slider's scroll (TB_ENDTRACK) sends its parameter.
    void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
    void OnTimer(UINT_PTR id) override;
    void OnDrawItem(int id, DRAWITEMSTRUCT* item) override;

    LRESULT OnSignalSample(WPARAM wParam, LPARAM lParam);
    // Command 15058: TestEnd, the thread stopped, SaveSettings, the dialog ended with 0.
    void OnClosePanel();
    // Command 15038: the gain dialog, with the samples held back while it is open.
    void OpenGainDialog();
    // The link's counters, or "Device not responding", and the last command sent.
    void UpdateStatusLine();

    CControlPanelCore& Core() { return *m_core; }
    CCalibList& List() { return m_list; }
    // Samples handled on the user-interface thread, and those the window's queue refused.
    std::uint64_t SamplesHandled() const { return m_nHandled; }
    std::uint64_t SamplesDropped() const;

private:
    class Controls;
    void closingSequence();
    void onSliderDrawn(int slider);
    void showStatus();

    CWnd* m_pParent;
    CDravo* m_pLink;
    CDevice* m_pPort;
    // The command controls.
    CButton m_btnSwitch1, m_btnSwitch28, m_btnSwitch25, m_btnSwitch6, m_btnSwitch27, m_btnSwitch26;
    CButton m_btnGroupA1, m_btnGroupA2, m_btnGroupA3;
    CButton m_btnGroupB1, m_btnGroupB2, m_btnGroupB3;
    CButton m_btnGroupC2, m_btnGroupC1, m_btnModeC4;
    CButton m_btnParam854, m_btnO2Range, m_btnRaw;
    CCalibList m_list;
    CSliderCtrl m_sliderCH4, m_sliderCO, m_sliderO2, m_sliderRate;
    std::unique_ptr<Controls> m_controls;
    CPanelSampleSink m_sink;                  // outlives the core, which detaches it
    std::unique_ptr<CControlPanelCore> m_core;
    std::uint64_t m_nHandled = 0;
    std::map<int, int> m_shownPos;            // slider -> position its field shows
    CString m_statusText;                     // the link's, as of the last second
};
