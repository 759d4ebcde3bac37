#include <algorithm>
#include <limits>

#include "initdlg/init_dialogs.h"

using tellan::tsi::CPasswordCheck;

CDlgPassword::CDlgPassword(CWnd* parent, tellan::tsi::ServicePassword password, tellan::tsi::SteadyNow now)
    : CDialog(IDD, parent), m_check(std::move(password), std::move(now))
{
    onMessage(kMsgChecked, [this](WPARAM, LPARAM) {
        onChecked();
        return LRESULT(0);
    });
}

// A check still running is waited for by m_check's destructor; its posted result finds no
// window and is dropped.
CDlgPassword::~CDlgPassword() = default;

BOOL CDlgPassword::OnInitDialog()
{
    CDialog::OnInitDialog();
    updateOk();
    return TRUE;
}

void CDlgPassword::OnOK()
{
    if (!m_check.OkEnabled()) return;   // Enter or a command while checking or locked out
    CString typed;
    GetDlgItemText(kIdPassword, typed);
    const HWND self = m_hWnd;
    if (!m_check.Submit(std::move(typed), [self] { ::PostMessage(self, kMsgChecked); })) return;
    m_busy = std::make_unique<CCurs>();
    updateOk();
}

void CDlgPassword::OnCancel()
{
    m_busy.reset();
    KillTimer(kLockoutTimer);
    CDialog::OnCancel();
}

void CDlgPassword::onChecked()
{
    if (!m_check.Checking()) return;
    // The result is ready when this is posted; the cursor goes before a message box appears.
    m_busy.reset();
    switch (m_check.Collect()) {
    case CPasswordCheck::Result::Accepted:
        EndDialog(IDOK);
        return;
    case CPasswordCheck::Result::Refused:
        // "Password is not correct" has been shown; the text stays as typed, ready to correct.
        updateOk();
        if (CWnd* edit = GetDlgItem(kIdPassword)) GotoDlgCtrl(edit);
        return;
    case CPasswordCheck::Result::Pending:
        // Not the checking thread's message: its own is still to come.
        m_busy = std::make_unique<CCurs>();
        return;
    }
}

void CDlgPassword::OnTimer(UINT_PTR id)
{
    if (id != kLockoutTimer) return CDialog::OnTimer(id);
    KillTimer(kLockoutTimer);
    updateOk();
}

void CDlgPassword::updateOk()
{
    const bool enable = m_check.OkEnabled();
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(enable);
    if (enable || m_check.Checking()) return;
    // Locked out: look again when the delay is over (rounded up, so the lockout has ended then).
    const auto left = std::clamp<long long>(m_check.LockedFor().count(), 1, std::numeric_limits<UINT>::max());
    SetTimer(kLockoutTimer, UINT(left));
}
