#include "initdlg/init_dialogs.h"

namespace tsi = tellan::tsi;

CDlgInitialization::CDlgInitialization(tsi::SystemInfo* system, tsi::MachineInfo* machine, CWnd* parent)
    : CDialog(IDD, parent), m_pSystemInfo(system), m_pMachineInfo(machine)
{
    // The fixed defaults, not the device's values: each press of the button starts from them.
    const tsi::InitForm form = tsi::DefaultInitForm();
    m_nPartNumber = form.partNumber;
    m_strSerialNumber = form.serialNumber;
    m_strProductionDate = form.productionDate;
    m_strDeviceId = form.deviceId;
    for (std::size_t i = 0; i < tsi::kHardwareFieldCount; ++i) m_strHardware[i] = form.hardware[i];
}

BOOL CDlgInitialization::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const wchar_t* model : tsi::kModelList) m_cbPartNumber.AddString(model);
    m_cbPartNumber.SetCurSel(m_nPartNumber);
    return TRUE;
}

void CDlgInitialization::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, tsi::kIdPartNumber, m_cbPartNumber);
    DDX_CBIndex(dx, tsi::kIdPartNumber, m_nPartNumber);
    DDX_Text(dx, tsi::kIdSerialNumber, m_strSerialNumber);
    DDV_MaxChars(dx, m_strSerialNumber, int(tsi::kSerialNumberMaxChars));
    DDX_Text(dx, tsi::kIdProductionDate, m_strProductionDate);
    DDV_MaxChars(dx, m_strProductionDate, int(tsi::kProductionDateMaxChars));
    DDX_Text(dx, tsi::kIdDeviceId, m_strDeviceId);
    // Text, not numbers: a field that holds no valid number gives 0 instead of a refusal.
    for (std::size_t i = 0; i < tsi::kHardwareFieldCount; ++i) DDX_Text(dx, tsi::kHardwareFields[i].control, m_strHardware[i]);
}

void CDlgInitialization::OnOK()
{
    if (!UpdateData(TRUE)) return;   // the framework's message has been shown
    if (!m_pSystemInfo || !m_pMachineInfo) return;
    tsi::InitForm form;
    form.partNumber = m_nPartNumber;
    form.serialNumber = m_strSerialNumber;
    form.productionDate = m_strProductionDate;
    form.deviceId = m_strDeviceId;
    for (std::size_t i = 0; i < tsi::kHardwareFieldCount; ++i) form.hardware[i] = m_strHardware[i];
    if (tsi::ApplyInitForm(form, *m_pSystemInfo, *m_pMachineInfo) != tsi::FormError::None) {
        // Only the part number can be left: the limits were the data exchange's.
        GotoDlgCtrl(&m_cbPartNumber);
        return;
    }
    EndDialog(IDOK);
}
