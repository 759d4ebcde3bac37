// The gain dialog (template 15035): a signal's Gain Ins, Gain Exp, Base Line, Average and Delay
// read from the device when the signal is chosen, and applied to the device and CalibPFT.ini.
#pragma once

#include "brevan/brevan_api.h"
#include "brevan/panel/gain.h"
#include "platform/ui/dialog.h"

class BREVAN_API CModifyGainLBDlg : public CDialog
{
public:
    enum : UINT { IDD = 15035 };
    // Controls of the template.
    enum : int
    {
        IDC_GAIN_SIGNAL = 15034,
        IDC_GAIN_INS = 15035,
        IDC_GAIN_BASE_LINE = 15036,
        IDC_GAIN_APPLY = 15037,
        IDC_GAIN_EXP = 15039,
        IDC_GAIN_AVERAGE = 15060,
        IDC_GAIN_DELAY = 15061,
    };

    // The link and port stay the caller's and outlive the dialog.
    CModifyGainLBDlg(CWnd* parent, CDravo* link, CDevice* port);

    void DoDataExchange(CDataExchange* dx) override;
    // The offered signals of "Enabled signals" in the combo box, the first one chosen and read.
    BOOL OnInitDialog() override;
    // Selection change of 15034: the chosen signal's five values read from the device.
    void OnSelChangeSignal();
    // Command 15037: the five fields to the device and the signal's section of CalibPFT.ini.
    // A field that holds no whole number from -32768 to 65535 is named in a message and
    // nothing is written.  The dialog stays open.
    void OnApply();

    CDravo* m_pLink;
    CDevice* m_pPort;
    CComboBox m_combo;
    int m_nCode = 0;
    int m_nGainIns = 0;
    int m_nGainExp = 0;
    int m_nBaseLine = 0;
    int m_nAverage = 0;
    int m_nDelay = 0;
};
