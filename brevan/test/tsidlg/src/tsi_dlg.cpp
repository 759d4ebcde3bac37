#include "tsidlg/tsi_dlg.h"

#include <QWidget>

#include "platform/multires.h"
#include "test_strings.h"
#include "tsi/report.h"
#include "tsidlg/child_pages.h"
#include "tsidlg/initialization.h"

namespace {

// The page's place below the tabs, in pixels; its size follows the tab control's.
constexpr int kPageX = 21;
constexpr int kPageY = 122;
constexpr int kPageWidthMargin = 4;
constexpr int kPageHeightMargin = 25;

} // namespace

CTsiDlg::CTsiDlg(int port, CWnd* parent) : CTsiDlg(port, parent, tellan::tsi::SystemClock(), {}) {}

CTsiDlg::CTsiDlg(int port, CWnd* parent, tellan::tsi::Clock clock, tellan::tsi::CTsiSession::PortFactory factory)
    : CDialog(IDD, parent),
      m_session(std::make_unique<tellan::tsi::CTsiSession>(port, std::move(clock), std::move(factory)))
{
    onCommand(IDC_SAVE_REPORT, [this] { OnSaveReport(); });
    onCommand(IDC_INITIALIZATION, [this] { OnInitialization(); });
    onNotify(IDC_TAB, TCN_SELCHANGE, [this](NMHDR* header, LRESULT* result) { OnTabSelChange(header, result); });
}

CTsiDlg::~CTsiDlg()
{
    // The port first (closing it ends every wait of the message layer), then the message layer,
    // the pages and last the records they point into.
    m_session->ClosePort();
    m_pInfo.reset();
    m_pStatistics.reset();
    m_session.reset();
}

void CTsiDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_TAB, m_tab);
}

BOOL CTsiDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // Opens the port, begins communication, reads the records and sends the date and time, then
    // sets the longer time-out; each failure has shown its message.
    if (m_session->Open(m_hWnd) == tellan::tsi::OpenResult::PortNotOpened) {
        EndDialog(IDOK);
        return TRUE;
    }

    CRect tab;
    m_tab.GetWindowRect(&tab);
    m_rcPage = {kPageX, kPageY, tab.Width() - kPageWidthMargin, tab.Height() - kPageHeightMargin};

    m_pInfo = std::make_unique<CChildInfo>(m_session->System(), m_session->Machine(), m_session->Communicating(), this);
    m_pInfo->Create(CChildInfo::IDD, this);
    m_pStatistics = std::make_unique<CChildStatistics>(m_session->System(), this);
    m_pStatistics->Create(CChildStatistics::IDD, this);

    ShowPage(0);
    // The tab texts are the dialog's own, translated as its template's texts are.
    const auto texts = MultiRes().DialogTexts(IDD);
    auto text = [&](const CString& english) {
        const auto it = texts.find(english);
        return it != texts.end() && !it->second.empty() ? it->second : english;
    };
    m_tab.InsertItem(0, text(L"&Device Info").c_str());
    m_tab.InsertItem(1, text(L"&Statistics").c_str());
    return TRUE;
}

void CTsiDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (show) ShowPage(0);
}

void CTsiDlg::OnOK()
{
    EndDialog(IDOK);
}

void CTsiDlg::ShowPage(int index)
{
    if (index < 0 || index > 1 || !m_pInfo || !m_pStatistics) return;
    CDialog* shown = index == 0 ? static_cast<CDialog*>(m_pInfo.get()) : m_pStatistics.get();
    CDialog* hidden = index == 0 ? static_cast<CDialog*>(m_pStatistics.get()) : m_pInfo.get();
    shown->SetWindowPos(&CWnd::wndTop, m_rcPage.x, m_rcPage.y, m_rcPage.cx, m_rcPage.cy, SWP_SHOWWINDOW);
    m_tab.SetCurSel(index);
    hidden->ShowWindow(SW_HIDE);
}

void CTsiDlg::OnTabSelChange(NMHDR*, LRESULT* result)
{
    ShowPage(m_tab.GetCurFocus());
    if (result) *result = 0;
}

void CTsiDlg::OnSaveReport()
{
    const tellan::tsi::ReportData data{*m_session->System(), *m_session->Machine(), m_session->ConnectorVersion()};
    tellan::tsi::SaveReport(m_hWnd, data, m_session->GetClock());
}

void CTsiDlg::OnInitialization()
{
    if (tellan::tsidlg::RunDeviceInitialization(*m_session, this)) EndDialog(IDOK);
}

int RunSystemInformation(int port, CWnd* parent)
{
    // The templates are the device manager's own, whichever module is current for the caller.
    CMultiResHelper resources(RES_MODULE, testResModule());
    CTsiDlg dlg(port, parent);
    return int(dlg.DoModal());
}
