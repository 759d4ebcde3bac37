// The device manager's main dialog.
#include "testdlg.h"

#include <QCoreApplication>

#include "brevan/orvikpft.h"
#include "link/device.h"
#include "platform/msgservice.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "tsidlg/tsi_dlg.h"

namespace {
void runSystemInformation(int port, CWnd* parent)
{
    RunSystemInformation(port, parent);
}
CTestDlg::SystemInfoRunner g_systemInfo = &runSystemInformation;
}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CTestDlg::CTestDlg(CWnd* parent) : CDialog(IDD_TEST_DIALOG, parent), m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : ::LoadIcon(IDR_MAINFRAME))
{
    onCommand(IDC_CONTROL_PANEL, [this] { OnControlPanel(); });
    onCommand(IDC_TSI, [this] { OnTsi(); });
}

CTestDlg::~CTestDlg() = default;

void CTestDlg::SetSystemInfoRunner(SystemInfoRunner runner)
{
    g_systemInfo = runner ? runner : &runSystemInformation;
}

void CTestDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMBO_PORT, m_cbPort);
}

BOOL CTestDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* sys = GetSystemMenu(FALSE)) {
        CString about;
        about.LoadString(IDS_ABOUTBOX);
        if (!about.IsEmpty()) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    CDevRS232 probe;
    for (int n = 1; n <= 4; ++n) {
        CString name;
        name.Format(L"COM%d", n);
        if (probe.DeviceExist(name.c_str())) m_cbPort.SetItemData(m_cbPort.AddString(name.c_str()), DWORD_PTR(n));
    }
    m_cbPort.SetItemData(m_cbPort.AddString(L"USB"), DWORD_PTR(PORT_USB));

    CMultiResHelper defaults(RES_PROGRAM_DEFAULTS);
    const int stored = m_ini.GetProfileIntW(IDS_SETTINGS, IDS_COMPORT, PORT_USB);
    if (stored == PORT_USB) {
        m_cbPort.SetCurSel(m_cbPort.FindStringExact(-1, L"USB"));
    } else {
        m_cbPort.SetCurSel(-1);
        for (int i = 0; i < m_cbPort.GetCount(); ++i)
            if (int(m_cbPort.GetItemData(i)) == stored) {
                m_cbPort.SetCurSel(i);
                break;
            }
    }
    return TRUE;
}

int CTestDlg::SelectedPort() const
{
    const int sel = m_cbPort.GetCurSel();
    return sel == CB_ERR ? -1 : int(m_cbPort.GetItemData(sel));
}

void CTestDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

void CTestDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CRect client;
    GetClientRect(&client);
    const CSize icon = IconSize(m_hIcon);
    DrawIcon((client.Width() - icon.cx + 1) / 2, (client.Height() - icon.cy + 1) / 2, m_hIcon);
}

HICON CTestDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CTestDlg::OnOK()
{
    CMultiResHelper defaults(RES_PROGRAM_DEFAULTS);
    if (!m_ini.WriteProfileInt(IDS_SETTINGS, IDS_COMPORT, SelectedPort())) {
        // Closing goes ahead; the technician learns why the next start will not show this port.
        CString text;
        text.Format(TranslateText(L"The port choice could not be saved.\n%s: %s").c_str(), m_ini.GetPath().c_str(),
                    FromUtf8(CIni::ErrorText(CIni::LastWriteError())).c_str());
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    EndDialog(IDOK);
}

void CTestDlg::EnableControls(BOOL enable)
{
    for (int id : {int(IDC_COMBO_PORT), int(IDC_CONTROL_PANEL), int(IDC_TSI), int(IDOK)})
        if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enable);
    if (!enable) {
        // Show the disabled controls before the device work holds the thread.
        if (CWnd* c = GetDlgItem(IDC_CONTROL_PANEL)) c->UpdateWindow();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void CTestDlg::OnControlPanel()
{
    const int port = SelectedPort();
    EnableControls(FALSE);
    {
        COrvikPFT device;
        if (device.OpenCommunicationPort(GetSafeHwnd(), port)) device.ExecControlPanel(this);
        device.ClosePort();
    }
    EnableControls(TRUE);
}

void CTestDlg::OnTsi()
{
    const int port = SelectedPort();
    EnableControls(FALSE);
    if (g_systemInfo) g_systemInfo(port, this);
    EnableControls(TRUE);
}
