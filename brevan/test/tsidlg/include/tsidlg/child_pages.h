// The two tab pages of the system information dialog.  Each is a child dialog without a frame
// that shows the dialog's records through pointers; it owns neither record.
#pragma once

#include "link/records.h"
#include "platform/ui/dialog.h"

// Device Info: part number, serial number, production date and the firmware versions; empty
// when communication did not begin.
class CChildInfo : public CDialog
{
public:
    enum : UINT { IDD = 131 };
    enum : int
    {
        IDC_PART_NUMBER = 1061,
        IDC_SERIAL_NUMBER = 1062,
        IDC_PRODUCTION_DATE = 1063,
        IDC_BOOTLOADER = 1070,
        IDC_FIRMWARE = 1071,
    };

    CChildInfo(const tellan::records::SystemInfo* system, const tellan::records::MachineInfo* machine,
               bool communicating, CWnd* parent);

    BOOL OnInitDialog() override;
    // Writes the records into the fields.
    void FillControls();

private:
    const tellan::records::SystemInfo* m_pSystem;
    const tellan::records::MachineInfo* m_pMachine;
    bool m_bCommunicating;
};

// Statistics: the test, calibration and aborted-calibration counters, the switch-on count and
// the total operation time.
class CChildStatistics : public CDialog
{
public:
    enum : UINT { IDD = 134 };
    enum : int
    {
        IDC_SWITCH_ON = 1040,
        IDC_OPERATION_TIME = 1041,
    };

    CChildStatistics(const tellan::records::SystemInfo* system, CWnd* parent);

    BOOL OnInitDialog() override;
    void FillControls();

private:
    const tellan::records::SystemInfo* m_pSystem;
};
