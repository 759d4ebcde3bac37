// The control panel's signal list below its widget: the cells it keeps, the rows read from
// CalibPFT.ini and Signals.ini, units, the enabled-signal upload and the chart choice.
//
// The list control (CCalibList on CComboList) implements CSignalCells over its own cells;
// CSignalCellsModel keeps them in memory for tests and tools.  Everything here runs on the
// user-interface thread.
#pragma once

#include <vector>

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class CCalibSignal;
class CDevice;
class CDravo;

// Code of the signal chosen for the chart; 0xFFFF = none.
constexpr unsigned short CHART_CODE_NONE = 0xFFFF;
// Process-wide, user-interface thread only: the chart's signal, and whether the chart must
// start a new sweep and set its vertical axis before its next point.
BREVAN_API extern unsigned short g_wChartCode;
BREVAN_API extern bool g_bChartReset;

// Columns of the signal list.
enum : int
{
    COL_NAME = 0,   // Name; item data: the signal code
    COL_VALUE = 1,  // live value
    COL_UNIT = 2,
    COL_ENABLE = 3, // check cell: enabled on the device (item data 1 / 0)
    COL_CHART = 4,  // check cell: chosen for the chart (item data 1 / 0)
    SIGNAL_LIST_COLUMNS = 5,
};

// Rows the panel start and the save look at for the chart mark and the enabled list.
constexpr int SIGNAL_LIST_FIXED_ROWS = 23;

// The cells of the list control, as CComboList keeps them: text and a 32-bit item data per
// cell.  A row or column out of range reads as empty / 0 and is not written, as the control does.
class BREVAN_API CSignalCells
{
public:
    virtual ~CSignalCells();
    virtual int GetItemCount() const = 0;
    // Appends a row whose column 0 shows `text`; returns its index.
    virtual int AppendRow(const CString& text) = 0;
    virtual void DeleteAllItems() = 0;
    virtual void SetItemText(int row, int column, const CString& text) = 0;
    virtual CString GetItemText(int row, int column) const = 0;
    virtual void SetItemData(int row, int column, DWORD data) = 0;
    virtual DWORD GetItemData(int row, int column) const = 0;
};

class BREVAN_API CSignalCellsModel : public CSignalCells
{
public:
    int GetItemCount() const override;
    int AppendRow(const CString& text) override;
    void DeleteAllItems() override;
    void SetItemText(int row, int column, const CString& text) override;
    CString GetItemText(int row, int column) const override;
    void SetItemData(int row, int column, DWORD data) override;
    DWORD GetItemData(int row, int column) const override;

private:
    struct Cell
    {
        CString text;
        DWORD data = 0;
    };
    using Row = std::vector<Cell>;
    Cell* cell(int row, int column);
    const Cell* cell(int row, int column) const;
    std::vector<Row> m_rows;
};

// Whether the panel's list shows the signal: all but 5, 6, 9, 11, 25, 27 and 28.
BREVAN_API bool IsPanelSignal(UINT code);
// The row of the panel's list that shows live values of `code`, by the list's fixed table
// (the shipped CalibPFT.ini lists the signals in that order); -1 for a code without a row.
BREVAN_API int SignalValueRow(UINT code);
// The unit shown: UM for calibrated values, else UM for a digital signal, else RawUM.
BREVAN_API CString SignalUnit(const CCalibSignal& signal, bool calibrated);

// FillSignalList without the columns: one row per listed signal of "Enabled signals" in file
// order (Name with the code as item data, unit, enable check), then the chart mark of the
// fixed rows cleared.  The list is emptied first.
BREVAN_API void FillSignalRows(CSignalCells& list, bool calibrated);
// Column 2 of every row again, for the units of the current mode.
BREVAN_API void RefreshUnits(CSignalCells& list, bool calibrated);
// Low bytes of the codes of the rows (the first maxRows) whose enable check is set, in row order.
BREVAN_API std::vector<unsigned char> EnabledSignalList(const CSignalCells& list, int maxRows);

// No codes: ModeChange(2, 0) and its result.  Otherwise ModeChange(2, 2), then the codes closed
// by 32 as command 0x2003; true when that command was accepted.
BREVAN_API bool SendEnableList(const std::vector<unsigned char>& list, CDevice* port, CDravo* link);

// The signal list's own logic of CCalibList.
class BREVAN_API CCalibListCore
{
public:
    enum class Change
    {
        None,
        EnableSent,   // the enabled-signal list went to the device
        ChartChoice,  // the chart's signal changed: the chart control is to be redrawn
    };

    void SetDevice(CDevice* port, CDravo* link);
    // The user changed cell (row, column); the list has already stored the new check state.
    Change OnCheckChanged(CSignalCells& list, int row, int column);
    int SelectedRow() const { return m_nSelectedRow; }

private:
    CDravo* m_pLink = nullptr;
    CDevice* m_pPort = nullptr;
    int m_nSelectedRow = -1;
};
