// The flowmeter calibration below its dialog: the results table's columns and the sequence of
// COrvikPFT::ExecFlowmeterCalibration.  The dialog (CFlowmetercalib, template 15034, its table
// a CComboList bound to control 15032) lays the table out from these.
#pragma once

#include <array>
#include <functional>

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class COrvikPFT;

namespace brevan {

// Template of the flowmeter calibration dialog and the id of its results table.
inline constexpr UINT IDD_FLOWMETER_CALIB = 15034;
inline constexpr int IDC_FLOWMETER_TABLE = 15032;
// List styles the table gets (its extended list styles are kept as they are).
inline constexpr DWORD kFlowmeterListStyles = 3;
// Column alignment, with the list control's value for centred text.
inline constexpr int kColumnCentre = 2;
// Cell kind of a plain text cell.
inline constexpr int kCellText = 0;

struct FlowmeterColumn
{
    UINT header;    // language message of the header text
    int width;      // pixels
    int format;     // alignment
    int cellKind;
};

// The six columns, in order; columns 1 and 4 share their header.
BREVAN_TESTING const std::array<FlowmeterColumn, 6>& FlowmeterColumns();
// A column's header text, from the language resources.
BREVAN_TESTING CString FlowmeterHeader(const FlowmeterColumn& column);

// ExecFlowmeterCalibration's sequence: starts device test 4 (false when it did not start; the
// port stays open for the caller), runs `runDialog` with the language resources current, then
// closes the port.  True when the dialog was shown (runDialog's answer): a dialog that could not
// be shown is no calibration run.  The table has no rows: the dialog exchanges nothing with the
// device.
BREVAN_TESTING bool RunFlowmeterCalibration(COrvikPFT& device, const std::function<bool()>& runDialog);

} // namespace brevan
