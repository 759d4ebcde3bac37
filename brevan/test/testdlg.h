// The device manager's main dialog: the port choice, the control panel and the system
// information, and its about box.
#pragma once

#include "platform/ini.h"
#include "platform/ui/dialog.h"

enum : UINT
{
    IDD_ABOUTBOX = 100,
    IDD_TEST_DIALOG = 102,
    IDR_MAINFRAME = 128,
    IDM_ABOUTBOX = 0x0010,
    IDS_ABOUTBOX = 101,
    IDS_SETTINGS = 102,
    IDS_COMPORT = 103,
    IDC_CONTROL_PANEL = 1000,
    IDC_COMBO_PORT = 1001,
    IDC_TSI = 1009,
};

class CAboutDlg : public CDialog
{
public:
    CAboutDlg();
};

class CTestDlg : public CDialog
{
public:
    explicit CTestDlg(CWnd* parent = nullptr);
    ~CTestDlg() override;

    // The port number of the selected entry; -1 when none is selected.
    int SelectedPort() const;

    // What runs the system information dialog with a port number; replaceable for tests (null
    // puts the dialog back).
    using SystemInfoRunner = void (*)(int port, CWnd* parent);
    static void SetSystemInfoRunner(SystemInfoRunner runner);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnPaint() override;
    HICON OnQueryDragIcon() override;
    void OnOK() override;   // command 1, "Close"

    void OnControlPanel();
    void OnTsi();
    // The combo box and the "Control Panel", "TSI" and "Close" buttons.
    void EnableControls(BOOL enable);

    CComboBox m_cbPort;
    CIni m_ini;
    HICON m_hIcon;
};
