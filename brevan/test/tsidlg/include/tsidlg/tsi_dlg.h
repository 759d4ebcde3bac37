// The system information dialog of the device manager: the device's identity, hardware settings
// and usage statistics on two tab pages, the text report and the way into initialization.  A
// thin layer over the system information session (tsi/session.h), which owns the port, the
// message layer and the records.
//
//     RunSystemInformation(portNumber, this);   // the main window's "TSI" button
#pragma once

#include <memory>

#include "platform/ui/dialog.h"
#include "tsi/session.h"

class CChildInfo;
class CChildStatistics;

class CTsiDlg : public CDialog
{
public:
    enum : UINT { IDD = 130 };
    enum : int
    {
        IDC_TAB = 1002,
        IDC_SAVE_REPORT = 1003,
        IDC_INITIALIZATION = 1004,
    };

    // Where the visible page is placed, in pixels of the dialog's client area.
    struct PageRect
    {
        int x = 0, y = 0, cx = 0, cy = 0;
        bool operator==(const PageRect&) const = default;
    };

    // port: 1 to 4 for COM1 to COM4, 70 for USB.  Nothing is opened before DoModal.
    explicit CTsiDlg(int port, CWnd* parent = nullptr);
    // With a clock of its own (the date sent to the device and the report's date line) and
    // port objects of its own (tests).
    CTsiDlg(int port, CWnd* parent, tellan::tsi::Clock clock, tellan::tsi::CTsiSession::PortFactory factory);
    // Closes the port, then the message layer goes, then the pages, then the records.
    ~CTsiDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnShowWindow(BOOL show, UINT status) override;
    // Close (button 1).
    void OnOK() override;

    // Shows page 0 (Device Info) or 1 (Statistics) and selects its tab; other indexes are ignored.
    void ShowPage(int index);
    // Save Report (button 1003): the report of the records held, through the save-file dialog.
    void OnSaveReport();
    // Initialization (button 1004): the service password and initialization dialogs; the dialog
    // closes when the device took the records.
    void OnInitialization();

    // The connection and the records, for the report, initialization and tests.
    tellan::tsi::CTsiSession& Session() { return *m_session; }
    const PageRect& GetPageRect() const { return m_rcPage; }
    CTabCtrl& Tabs() { return m_tab; }
    CChildInfo* InfoPage() const { return m_pInfo.get(); }
    CChildStatistics* StatisticsPage() const { return m_pStatistics.get(); }

private:
    void OnTabSelChange(NMHDR* header, LRESULT* result);

    CTabCtrl m_tab;
    PageRect m_rcPage;
    std::unique_ptr<tellan::tsi::CTsiSession> m_session;
    std::unique_ptr<CChildInfo> m_pInfo;
    std::unique_ptr<CChildStatistics> m_pStatistics;
};

// The "TSI" button's work: runs the system information dialog on the port modally and returns
// DoModal's result (IDOK when closed with Close or when the port could not be opened, IDCANCEL
// by Escape or the close box, -1 when the dialog could not be made).  The caller keeps its port
// choice and its buttons disabled for the call.
int RunSystemInformation(int port, CWnd* parent);
