// The dialogs of device initialization: the service password (template 133) and the
// initialization form (template 132), thin layers over the initialization core (tsi/init.h,
// tsi/password.h), and the Initialization button's way through them.
//
//     // CTsiDlg, button 1004:
//     if (tellan::tsi::RunInitialization(session, this) == tellan::tsi::InitOutcome::Completed)
//         EndDialog(IDOK);
#pragma once

#include <array>
#include <memory>

#include "platform/textutil.h"
#include "platform/ui/dialog.h"
#include "tsi/init.h"
#include "tsi/password.h"
#include "tsi/session.h"

// "Autentication": the service password.  OK checks the typed text off the user-interface
// thread (busy cursor meanwhile); a wrong entry shows "Password is not correct", keeps the text
// and disables OK for the lockout's delay, during which the dialog stays usable and Cancel works.
class CDlgPassword : public CDialog
{
public:
    enum : UINT { IDD = 133 };
    enum : int { kIdPassword = 1008 };
    // Posted by the checking thread when its result is ready.
    static constexpr UINT kMsgChecked = WM_APP + 1;
    // Runs while OK is locked out; its tick looks at the lockout again.
    static constexpr UINT_PTR kLockoutTimer = 1;

    explicit CDlgPassword(CWnd* parent = nullptr,
                          tellan::tsi::ServicePassword password = tellan::tsi::ServicePassword::Load(),
                          tellan::tsi::SteadyNow now = {});
    ~CDlgPassword() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;

    const tellan::tsi::CPasswordCheck& Check() const { return m_check; }

private:
    void onChecked();
    // OK enabled exactly when the check allows it; while locked out, the timer runs.
    void updateOk();

    tellan::tsi::CPasswordCheck m_check;
    std::unique_ptr<CCurs> m_busy;   // while a check runs
};

// "Initialization": the device's identity and hardware settings, from fixed defaults.
// "Initialize" runs the data exchange (serial number and production date at most 10
// characters, with the framework's message) and writes the two records, which it does not own;
// anything refused keeps the dialog open and the records untouched.
class CDlgInitialization : public CDialog
{
public:
    enum : UINT { IDD = 132 };

    CDlgInitialization(tellan::tsi::SystemInfo* system, tellan::tsi::MachineInfo* machine, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    tellan::tsi::SystemInfo* m_pSystemInfo;
    tellan::tsi::MachineInfo* m_pMachineInfo;
    CComboBox m_cbPartNumber;
    int m_nPartNumber = -1;
    CString m_strSerialNumber;
    CString m_strProductionDate;
    CString m_strDeviceId;
    std::array<CString, tellan::tsi::kHardwareFieldCount> m_strHardware;
};

namespace tellan::tsi {

// The Initialization button of the system information dialog: the password dialog, the
// initialization dialog on the session's records, then the records sent (OnInitialization).
// Both dialogs have parent as their parent.  Completed: the device stored both records and the
// completion message has been shown; the system information dialog closes as if Close had
// been pressed.  Otherwise it stays open with the records as they are.
InitOutcome RunInitialization(CTsiSession& session, CWnd* parent);

} // namespace tellan::tsi
