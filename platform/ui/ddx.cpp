// Data exchange between dialog controls and members, with the framework's messages.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cerrno>
#include <cmath>
#include <cwchar>

#include "platform/diag.h"
#include "platform/msgservice.h"
#include "platform/multires.h"
#include "platform/ui/dialog.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace {

// Moves values between dialog controls and member variables, in the direction given by
// m_bSaveAndValidate. CDialog::UpdateData creates the exchange object and runs DoDataExchange,
// whose DDX calls copy single values and whose DDV calls check them. A value that cannot be read
// or is out of range brings up a message, then Fail throws this private type to abandon the
// remaining calls. UpdateData catches it, returns FALSE and, when saving, puts the focus on the
// control recorded last, so a DDV call belongs right after the DDX call for its control.
struct ExchangeFailed
{
};

void warn(const CString& text)
{
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
}

CString format(const CString& fmt, long long a, long long b = 0)
{
    CString s;
    s.Format(fmt.c_str(), a, b);
    return s;
}

CString textOf(HWND h)
{
    CWnd view;
    view.SubclassHandle(h);
    return view.GetWindowText();
}

void setText(HWND h, const CString& text)
{
    CWnd view;
    view.SubclassHandle(h);
    view.SetWindowText(text.c_str());
}

// The framework's integer parse: blanks, an optional sign, digits, blanks.
bool parseInteger(const CString& text, long long& v, bool allowSign)
{
    CString s = text;
    s.Trim();
    if (s.empty()) return false;
    size_t i = 0;
    // Without allowSign even a plus is rejected, because the loop below then meets it as a
    // non-digit.
    if ((s[0] == L'-' || s[0] == L'+') && allowSign) i = 1;
    if (i >= s.size()) return false;
    // wcstoll would stop quietly at the first other character and read "12ab" as 12, so the digits
    // are checked beforehand.
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < L'0' || s[k] > L'9') return false;
    // wcstoll reports overflow only through errno and does not reset it on success, so an old
    // error must be cleared first.
    errno = 0;
    v = std::wcstoll(s.c_str(), nullptr, 10);
    return errno == 0;
}

} // namespace

CDataExchange::CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

HWND CDataExchange::PrepareCtrl(int id)
{
    const HWND h = m_pDlgWnd ? m_pDlgWnd->GetDlgItemHandle(id) : nullptr;
    if (!h) {
        const std::string subject = "data exchange with missing control " + std::to_string(id);
        criticalAssert(subject.c_str(), "ddx", __LINE__);
        throw ExchangeFailed{};
    }
    m_idLastControl = h;
    // Cleared for each control and set again by PrepareEditCtrl, so the flag describes the latest
    // control and not an earlier edit field.
    m_bEditLastControl = false;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    const HWND h = PrepareCtrl(id);
    m_bEditLastControl = true;
    return h;
}

void CDataExchange::Fail()
{
    throw ExchangeFailed{};
}

// Values are stored one by one, so after a failure the members handled earlier keep their new
// values. That includes one whose DDV check failed, as its DDX call had already stored it.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
        return TRUE;
    } catch (const ExchangeFailed&) {
        if (saveAndValidate && dx.m_idLastControl) {
            if (QWidget* w = WidgetFromHandle(dx.m_idLastControl)) {
                w->setFocus(Qt::OtherFocusReason);
                // Selecting the text of an edit field lets the user type over the rejected entry.
                if (auto* e = qobject_cast<QLineEdit*>(w); e && dx.m_bEditLastControl) e->selectAll();
            }
        }
        return FALSE;
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    const HWND h = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) value = textOf(h);
    else setText(h, value);
}

namespace {
template <class T>
void exchangeInteger(CDataExchange* dx, int id, T& value, bool isSigned, const wchar_t* message)
{
    const HWND h = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        CString s;
        if (isSigned) s.Format(L"%lld", (long long)value);
        else s.Format(L"%llu", (unsigned long long)value);
        setText(h, s);
        return;
    }
    long long v = 0;
    // Parsing in long long lets the limits of T be tested before narrowing: for a 32-bit UINT,
    // 4294967295 passes and 4294967296 is rejected instead of wrapping to 0.
    const bool ok = parseInteger(textOf(h), v, isSigned) &&
                    v >= (long long)std::numeric_limits<T>::min() && v <= (long long)std::numeric_limits<T>::max();
    if (!ok) {
        warn(message);
        // Fail throws, so the assignment below is not reached and the member keeps its old value.
        dx->Fail();
    }
    value = T(v);
}
} // namespace

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    exchangeInteger(dx, id, value, true, tellan::MessageText(L"Please enter an integer."));
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    exchangeInteger(dx, id, value, false, tellan::MessageText(L"Please enter a positive integer."));
}

void DDX_Text(CDataExchange* dx, int id, long& value)
{
    exchangeInteger(dx, id, value, true, tellan::MessageText(L"Please enter an integer."));
}

void DDX_Text(CDataExchange* dx, int id, double& value)
{
    const HWND h = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        CString s;
        // Fifteen significant digits show 0.1 as "0.1" rather than with binary rounding noise,
        // though a value needing more digits is shortened by a round trip.
        s.Format(L"%.15g", value);
        setText(h, s);
        return;
    }
    CString s = textOf(h);
    s.Trim();
    wchar_t* end = nullptr;
    errno = 0;
    const double v = s.empty() ? 0.0 : std::wcstod(s.c_str(), &end);
    // Rejects an empty field, trailing text such as "1.5x" and numbers out of range. The isfinite
    // test is needed because wcstod also accepts "inf" and "nan".
    if (s.empty() || !end || *end || errno || !std::isfinite(v)) {
        warn(tellan::MessageText(L"Please enter a number."));
        dx->Fail();
    }
    value = v;
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    const HWND h = dx->PrepareCtrl(id);
    CButton b;
    b.SubclassHandle(h);
    // The value is a check state, not a plain flag, so a partially checked box stores
    // BST_INDETERMINATE.
    if (dx->m_bSaveAndValidate) value = b.GetCheck();
    else b.SetCheck(value);
}

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    const HWND first = dx->PrepareCtrl(id);
    // The group: this radio button and the ones after it, up to the next group's start.
    std::vector<HWND> group;
    bool in = false;
    for (HWND h : dx->m_pDlgWnd->controls()) {
        if (h == first) in = true;
        else if (!in) continue;
        auto* radio = qobject_cast<QRadioButton*>(WidgetFromHandle(h));
        // The group ends at the first control that is not a QRadioButton, or at one in a different
        // button group. The order of controls() therefore decides which index a button gets.
        if (!radio) break;
        if (!group.empty() && radio->group() != qobject_cast<QRadioButton*>(WidgetFromHandle(first))->group()) break;
        group.push_back(h);
    }
    if (dx->m_bSaveAndValidate) {
        // Stores the position of the checked button within the group: the second of three gives 1,
        // and none checked gives -1.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i) {
            CButton b;
            b.SubclassHandle(group[i]);
            if (b.GetCheck() == BST_CHECKED) { value = int(i); break; }
        }
        return;
    }
    for (size_t i = 0; i < group.size(); ++i) {
        CButton b;
        b.SubclassHandle(group[i]);
        // A value outside the group, such as -1, unchecks the buttons one after the other.
        b.SetCheck(int(i) == value ? BST_CHECKED : BST_UNCHECKED);
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index)
{
    const HWND h = dx->PrepareCtrl(id);
    CComboBox c;
    c.SubclassHandle(h);
    if (dx->m_bSaveAndValidate) index = c.GetCurSel();
    else c.SetCurSel(index);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value)
{
    const HWND h = dx->PrepareCtrl(id);
    CComboBox c;
    c.SubclassHandle(h);
    auto* combo = qobject_cast<QComboBox*>(c.widget());
    if (dx->m_bSaveAndValidate) {
        const int sel = c.GetCurSel();
        // An editable combo box saves what stands in its field, which need not be a list item.
        // Otherwise the selected item counts, and no selection gives an empty string.
        if (combo && combo->isEditable()) value = fromQ(combo->currentText());
        else if (sel >= 0) c.GetLBText(sel, value);
        else value.clear();
        return;
    }
    // The search matches beginnings and ignores case, so "re" selects "Red" if that comes first.
    // Without a match, an editable field shows the value itself and a fixed list keeps its
    // selection.
    if (c.SelectString(-1, value.c_str()) == CB_ERR && combo && combo->isEditable()) combo->setEditText(toQ(value));
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    const HWND h = dx->PrepareCtrl(id);
    // Attaches once; later exchanges in either direction find the handle set and leave the wrapper
    // as it is.
    if (!control.m_hWnd) control.SubclassHandle(h);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count)
{
    if (!dx->m_bSaveAndValidate) {
        // When loading, the limit goes to the edit field prepared last, so that typing cannot
        // exceed it. A count of 0 or less reaches SetLimitText as 0, which means its default
        // limit.
        if (dx->m_bEditLastControl && dx->m_idLastControl) {
            CEdit e;
            e.SubclassHandle(dx->m_idLastControl);
            e.SetLimitText(UINT(std::max(count, 0)));
        }
        return;
    }
    if (value.GetLength() > count) {
        warn(format(TranslateText(L"Please enter no more than %lld characters."), count));
        dx->Fail();
    }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max)
{
    // Both bounds are allowed: with 1 to 10, the values 1 and 10 pass and 11 is reported.
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    warn(format(TranslateText(L"Please enter an integer between %lld and %lld."), min, max));
    dx->Fail();
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max)
{
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    warn(format(TranslateText(L"Please enter a positive integer between %lld and %lld."), min, max));
    dx->Fail();
}

void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double min, double max)
{
    // Written as a test for being inside, so a NaN, which fails both comparisons, is refused.
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    CString s;
    // Formatted here directly, since the format helper takes integers only.
    s.Format(TranslateText(L"Please enter a number between %.15g and %.15g.").c_str(), min, max);
    warn(s);
    dx->Fail();
}
