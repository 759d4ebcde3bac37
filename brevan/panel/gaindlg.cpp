/*
 * Runs a dialog that shows and changes five gain values of one chosen signal. Picking a signal in
 * the combo box queries its values and fills the edit fields; Apply checks every field against the
 * shared field table and then passes the values on together. A signal's code travels as the item
 * data of its combo entry, so the handlers never depend on the order of the list.
 */
#include "brevan/panel/gaindlg.h"

#include "platform/msgservice.h"
#include "platform/multires.h"

namespace {

// The fields in the order the device is read and written.
struct Field
{
    int id;
    // A pointer to member, so that one loop in OnApply can store each checked number in its own
    // member.
    int CModifyGainLBDlg::*value;
    const wchar_t* name;
};
const Field kFields[] = {
    {CModifyGainLBDlg::IDC_GAIN_INS, &CModifyGainLBDlg::m_nGainIns, tellan::MessageText(L"Gain Ins")},
    {CModifyGainLBDlg::IDC_GAIN_EXP, &CModifyGainLBDlg::m_nGainExp, tellan::MessageText(L"Gain Exp")},
    {CModifyGainLBDlg::IDC_GAIN_BASE_LINE, &CModifyGainLBDlg::m_nBaseLine, tellan::MessageText(L"Base Line")},
    {CModifyGainLBDlg::IDC_GAIN_AVERAGE, &CModifyGainLBDlg::m_nAverage, tellan::MessageText(L"Average")},
    {CModifyGainLBDlg::IDC_GAIN_DELAY, &CModifyGainLBDlg::m_nDelay, tellan::MessageText(L"Delay")},
};
// A parameter is one 16-bit word: signed (a negative base line) or unsigned.
constexpr int kFieldMin = -32768, kFieldMax = 65535;

} // namespace

CModifyGainLBDlg::CModifyGainLBDlg(CWnd* parent, CDravo* link, CDevice* port)
    : CDialog(IDD, parent), m_pLink(link), m_pPort(port)
{
    onCommand(IDC_GAIN_SIGNAL, [this] { OnSelChangeSignal(); }, CBN_SELCHANGE);
    onCommand(IDC_GAIN_APPLY, [this] { OnApply(); });
}

void CModifyGainLBDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_GAIN_SIGNAL, m_combo);
}

BOOL CModifyGainLBDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const GainSignal& s : GainSignalChoices()) {
        const int item = m_combo.AddString(s.name.c_str());
        // AddString returns a negative index when it fails. The code goes to the returned index
        // because a sorted list need not append.
        if (item >= 0) m_combo.SetItemData(item, s.code);
    }
    m_combo.SetCurSel(0);
    // Setting the selection from code raises no CBN_SELCHANGE, so the fields are filled by a
    // direct call.
    OnSelChangeSignal();
    return TRUE;
}

void CModifyGainLBDlg::OnSelChangeSignal()
{
    const int item = m_combo.GetCurSel();
    // Without a signal there is nothing to read or apply.
    if (CWnd* apply = GetDlgItem(IDC_GAIN_APPLY)) apply->EnableWindow(item != CB_ERR);
    if (item == CB_ERR) {
        for (const Field& f : kFields) SetDlgItemText(f.id, L"");
        return;
    }
    const GainValues v = QueryGainValues(m_pPort, m_pLink, UINT(m_combo.GetItemData(item)));
    SetDlgItemInt(IDC_GAIN_INS, UINT(v.gainIns));
    SetDlgItemInt(IDC_GAIN_EXP, UINT(v.gainExp));
    SetDlgItemInt(IDC_GAIN_BASE_LINE, UINT(v.baseLine));
    SetDlgItemInt(IDC_GAIN_AVERAGE, UINT(v.average));
    SetDlgItemInt(IDC_GAIN_DELAY, UINT(v.delay));
}

void CModifyGainLBDlg::OnApply()
{
    const int item = m_combo.GetCurSel();
    if (item == CB_ERR) return;
    m_nCode = int(m_combo.GetItemData(item));
    for (const Field& f : kFields) {
        BOOL ok = FALSE;
        const int v = int(GetDlgItemInt(f.id, &ok, TRUE));
        if (!ok || v < kFieldMin || v > kFieldMax) {
            // A mistyped field would otherwise reach the device and the file as 0.
            CString text;
            text.Format(TranslateText(L"Please enter a whole number between %d and %d for %ls.").c_str(), kFieldMin,
                        kFieldMax, TranslateText(f.name).c_str());
            AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
            if (CWnd* field = GetDlgItem(f.id)) GotoDlgCtrl(field);
            return;
        }
        // When a later field is refused, the members of the fields before it already hold the new
        // numbers. ApplyGainValues is reached only after all five have passed, so no partial set
        // is applied.
        this->*f.value = v;
    }
    ApplyGainValues(m_pPort, m_pLink, UINT(m_nCode),
                    GainValues{m_nGainIns, m_nGainExp, m_nBaseLine, m_nAverage, m_nDelay});
}
