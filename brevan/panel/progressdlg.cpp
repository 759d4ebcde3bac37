/*
 * Shows the step a CPanelPreparation is working on and lets the user cancel it. A timer polls the
 * work, and only OnTimer ends the dialog, once the worker has finished; Cancel merely asks for
 * that.
 */
#include "progressdlg.h"

CPanelProgressDlg::CPanelProgressDlg(CPanelPreparation& work, CWnd* parent) : CDialog(IDD, parent), m_work(work) {}

BOOL CPanelProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    showStep();
    SetTimer(kPollTimer, kPollMs);
    return TRUE;
}

// Left empty so that Enter does not close the dialog while the work runs.
void CPanelProgressDlg::OnOK() {}

void CPanelProgressDlg::OnCancel()
{
    if (m_work.Cancelled()) return;
    m_work.Cancel();
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
    SetDlgItemText(IDC_PROGRESS_STEP, L"Cancelling...");
    SetDlgItemText(IDC_PROGRESS_COUNT, L"");
}

void CPanelProgressDlg::OnTimer(UINT_PTR id)
{
    if (id != kPollTimer) return;
    if (m_work.Finished()) {
        KillTimer(kPollTimer);
        EndDialog(m_work.Cancelled() ? IDCANCEL : IDOK);
        return;
    }
    if (!m_work.Cancelled()) showStep();
}

void CPanelProgressDlg::showStep()
{
    const int step = m_work.Step();
    // The timer comes far more often than the step changes, so equal steps leave the text alone.
    if (step == m_nShown) return;
    m_nShown = step;
    SetDlgItemText(IDC_PROGRESS_STEP, (CString(m_work.StepName()) + L"...").c_str());
    CString count;
    count.Format(L"Step %d of %d. The device is slow to answer.", step + 1, CPanelPreparation::StepCount());
    SetDlgItemText(IDC_PROGRESS_COUNT, count.c_str());
}
