// The flowmeter calibration's table and its start.
#include "flowmeter.h"

#include "brevan/orvikpft.h"
#include "platform/multires.h"

namespace brevan {

namespace {
// The flowmeter calibration's device test.
constexpr unsigned int kFlowmeterTest = 4;
} // namespace

const std::array<FlowmeterColumn, 6>& FlowmeterColumns()
{
    static const std::array<FlowmeterColumn, 6> columns{{
        {15106, 60, kColumnCentre, kCellText},
        {15107, 58, kColumnCentre, kCellText},
        {15108, 60, kColumnCentre, kCellText},
        {15109, 60, kColumnCentre, kCellText},
        {15107, 58, kColumnCentre, kCellText},
        {15110, 60, kColumnCentre, kCellText},
    }};
    return columns;
}

CString FlowmeterHeader(const FlowmeterColumn& column)
{
    return MultiRes().GetMessage(column.header);
}

bool RunFlowmeterCalibration(COrvikPFT& device, const std::function<bool()>& runDialog)
{
    // Through the virtual slot, as a device of another kind starts its own test.
    CTellanDevice& base = device;
    if (!base.ExecuteTest(kFlowmeterTest)) return false;
    bool shown = false;
    {
        CMultiResHelper language(RES_LANGUAGE);
        shown = runDialog && runDialog();
    }
    device.ClosePort();
    return shown;
}

} // namespace brevan
