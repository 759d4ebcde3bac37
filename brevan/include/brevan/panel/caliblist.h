// The control panel's signal list: CComboList with the panel's columns, whose cells the panel's
// core fills and reads (CSignalCells) and whose check cells send the enabled-signal list or
// choose the chart's signal (CCalibListCore).
#pragma once

#include "brevan/brevan_api.h"
#include "brevan/panel/signallist.h"
#include "platform/ui/combolist.h"

class BREVAN_API CCalibList : public CComboList, public CSignalCells
{
public:
    // Stores the port and the message layer for the enabled-signal upload.
    void SetDevice(CDevice* port, CDravo* link);
    // FillSignalList's columns: list styles 3 (extended styles kept), the five columns with
    // the headers 15101 to 15105, their widths, alignments and cell kinds, column 4 sized to
    // its header.  The rows come from the panel's core.
    void InsertSignalColumns();

    // The user toggled a check cell: the enabled-signal list to the device, or the chart's
    // signal chosen or cleared (the parent's chart control is then redrawn).
    void OnCheckChanged(int row, int column, DWORD oldData, DWORD newData) override;

    int SelectedRow() const { return m_core.SelectedRow(); }

    // CSignalCells over the control's cells.
    int GetItemCount() const override;
    int AppendRow(const CString& text) override;
    void DeleteAllItems() override;
    void SetItemText(int row, int column, const CString& text) override;
    CString GetItemText(int row, int column) const override;
    void SetItemData(int row, int column, DWORD data) override;
    DWORD GetItemData(int row, int column) const override;

private:
    CCalibListCore m_core;
};
