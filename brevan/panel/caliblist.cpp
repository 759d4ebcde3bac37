/*
 * Makes the list control the cell store that the signal-list logic works on. The CSignalCells
 * methods forward to the CComboList base, and a check change goes to m_core with this list as the
 * cells, so the core reads and writes what the user sees.
 */
#include "brevan/panel/caliblist.h"

#include "brevan/panel/panelcore.h"
#include "platform/multires.h"

namespace {

struct Column
{
    UINT header;   // language message
    int width;
    int format;
    int kind;
};
// Indexed by the COL_ values: the position of an entry is its column number, so both must change
// together.
const Column kColumns[SIGNAL_LIST_COLUMNS] = {
    {15101, 150, LVCFMT_LEFT, CL_KIND_TEXT},
    {15102, 60, LVCFMT_RIGHT, CL_KIND_TEXT},
    {15103, 60, LVCFMT_CENTER, CL_KIND_TEXT},
    {15104, 55, LVCFMT_CENTER, CL_KIND_CHECK},
    {15105, 55, LVCFMT_CENTER, CL_KIND_CHECK},
};
constexpr DWORD kListStyles = CLS_GRIDLINES | CLS_FULLROWSELECT; // 3

} // namespace

void CCalibList::SetDevice(CDevice* port, CDravo* link)
{
    m_core.SetDevice(port, link);
}

void CCalibList::InsertSignalColumns()
{
    SetListStyles(kListStyles); // the extended styles stay as they are
    for (int c = 0; c < SIGNAL_LIST_COLUMNS; ++c)
        InsertColumn(c, MultiRes().GetMessage(kColumns[c].header).c_str(), kColumns[c].format, kColumns[c].width);
    for (int c = 0; c < SIGNAL_LIST_COLUMNS; ++c) SetCellKind(c, kColumns[c].kind);
    SetColumnWidth(COL_CHART, LVSCW_AUTOSIZE_USEHEADER);
}

void CCalibList::OnCheckChanged(int row, int column, DWORD, DWORD)
{
    // Only a new chart signal needs a redraw here; the chart is a sibling control, reached through
    // the parent.
    if (m_core.OnCheckChanged(*this, row, column) != CCalibListCore::Change::ChartChoice) return;
    if (CWnd* parent = GetParent())
        if (CWnd* chart = parent->GetDlgItem(IDC_PANEL_CHART)) chart->Invalidate(TRUE);
}

int CCalibList::GetItemCount() const
{
    // The base class is named because an unqualified call would find this override again and
    // recurse without end.
    return CComboList::GetItemCount();
}

int CCalibList::AppendRow(const CString& text)
{
    // The row count is the index after the last row: with 3 rows, the new one becomes row 3.
    return InsertItem(CComboList::GetItemCount(), text.c_str());
}

void CCalibList::DeleteAllItems()
{
    CComboList::DeleteAllItems();
}

void CCalibList::SetItemText(int row, int column, const CString& text)
{
    CComboList::SetItemText(row, column, text.c_str());
}

CString CCalibList::GetItemText(int row, int column) const
{
    return CComboList::GetItemText(row, column);
}

void CCalibList::SetItemData(int row, int column, DWORD data)
{
    CComboList::SetItemData(row, column, data);
}

DWORD CCalibList::GetItemData(int row, int column) const
{
    return CComboList::GetItemData(row, column);
}
