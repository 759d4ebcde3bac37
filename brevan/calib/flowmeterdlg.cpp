// The flowmeter calibration dialog, and COrvikPFT::ExecFlowmeterCalibration running it.
#include "flowmeterdlg.h"

#include "brevan/orvikpft.h"
#include "brevan/panel/controlpanel.h"
#include "library.h"
#include "platform/multires.h"

CFlowmetercalib::CFlowmetercalib(CWnd* parent) : CDialog(IDD, parent) {}

void CFlowmetercalib::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, brevan::IDC_FLOWMETER_TABLE, m_table);
}

BOOL CFlowmetercalib::OnInitDialog()
{
    CDialog::OnInitDialog();
    const DWORD extended = m_table.GetExtendedStyle();
    m_table.SetListStyles(brevan::kFlowmeterListStyles);
    m_table.SetExtendedStyle(extended);
    const auto& columns = brevan::FlowmeterColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int at = static_cast<int>(i);
        m_table.InsertColumn(at, brevan::FlowmeterHeader(columns[i]).c_str(), columns[i].format, columns[i].width);
        m_table.SetCellKind(at, columns[i].cellKind);
    }
    return TRUE;
}

bool COrvikPFT::ExecFlowmeterCalibration(unsigned int)
{
    brevan::LibraryResources scope;
    // A control panel running on this device reads its link until it closes; the calibration
    // would close the port under it.
    if (IsControlPanelRunning(this)) return false;
    // The caption and headers are language messages; a host that loaded no language gets the
    // library's default one.
    if (!MultiRes().IsLanguageSet()) MultiRes().SetDLSLanguage(brevanResModule(), 0, 0);
    return brevan::RunFlowmeterCalibration(*this, [] {
        CFlowmetercalib dialog(nullptr);
        return dialog.DoModal() != -1;
    });
}
