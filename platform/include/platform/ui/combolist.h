// The list control with per-cell data and check cells (template kind "combolist"): rows of
// cells under a header of columns, each cell with a text and a 32-bit item data.  A column's
// cell kind says what its cells are: text (CL_KIND_TEXT) or a check cell (CL_KIND_CHECK) whose
// mark is its item data (1 set, 0 clear) and which the user toggles with the mouse or the space
// bar.  Text cells are not edited in place.
//
//     CComboList list;                          // a member of the dialog
//     list.SubclassDlgItem(15091, this);        // in OnInitDialog: the member takes the
//                                               // control's notifications
//     list.InsertColumn(0, L"Signal", LVCFMT_LEFT, 150);
//     list.InsertColumn(1, L"On", LVCFMT_CENTER, 40);
//     list.SetCellKind(1, CL_KIND_CHECK);
//     const int row = list.InsertItem(list.GetItemCount(), L"O2");
//     list.SetItemData(row, 1, 1);              // the check is set
//
// When the user toggles a check cell the control stores the new state in the cell's item data
// and then calls OnCheckChanged of the object that subclassed it; the default (and the control's
// own wrapper when nothing subclassed it) sends WM_NOTIFY CLN_CHECKCHANGED with an NMCOMBOLIST
// to the parent.  Programmatic SetItemData never notifies.
#pragma once

#include "platform/ui/wnd.h"

// Column alignment (LVCOLUMN's fmt).
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
// SetColumnWidth: as wide as the column's header text.
enum : int { LVSCW_AUTOSIZE_USEHEADER = -2 };
// Cell kinds of a column.
enum : int { CL_KIND_TEXT = 0, CL_KIND_CHECK = 3 };
// List styles (SetListStyles): grid lines between cells, and whole rows selected on a click.
enum : DWORD { CLS_GRIDLINES = 0x1, CLS_FULLROWSELECT = 0x2 };
// WM_NOTIFY code of a toggled check cell.
enum : UINT { CLN_CHECKCHANGED = UINT(-1701) };

struct NMCOMBOLIST
{
    NMHDR hdr;
    int row = -1;
    int column = -1;
    DWORD oldData = 0;
    DWORD newData = 0;
};

class PLATFORM_GUI_EXPORT CComboList : public CWnd
{
public:
    CComboList();
    ~CComboList() override;

    // Refers to the parent's control `id` and takes its check notifications (one object at a
    // time: the last to subclass).  FALSE when the parent has no such list control.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // Columns.  Widths in pixels; -1 keeps the default.  Returns the new column's index, or -1.
    int InsertColumn(int column, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnCount() const;
    // LVSCW_AUTOSIZE_USEHEADER: as wide as the header text; the last column also takes the
    // rest of the list's width (room for a vertical scroll bar kept).
    BOOL SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    BOOL SetCellKind(int column, int kind);
    int GetCellKind(int column) const;             // -1 for no such column

    DWORD GetListStyles() const;
    void SetListStyles(DWORD styles);
    // Kept for callers that save and restore them; they change nothing in the drawing.
    DWORD GetExtendedStyle() const;
    void SetExtendedStyle(DWORD styles);

    // Rows.  InsertItem puts `text` in column 0 of a new row at `row` (clamped to the end);
    // returns its index, or -1.
    int InsertItem(int row, const wchar_t* text);
    int GetItemCount() const;
    BOOL DeleteItem(int row);
    BOOL DeleteAllItems();

    // Cells.  Out of range: FALSE, or empty / 0.
    BOOL SetItemText(int row, int column, const wchar_t* text);
    CString GetItemText(int row, int column) const;
    BOOL SetItemData(int row, int column, DWORD data);
    DWORD GetItemData(int row, int column) const;

    // Toggles a check cell as the user's click does (notification included); FALSE when the
    // cell is no check cell.
    BOOL ToggleCheck(int row, int column);

    // The user toggled cell (row, column); its item data already holds newData.
    virtual void OnCheckChanged(int row, int column, DWORD oldData, DWORD newData);
};
