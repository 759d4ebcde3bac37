/*
 * Keeps the panel's signal table and tells the device which signals to send. Rows come from the
 * enabled-signals section of the settings, each holding its signal's code as the data of the name
 * column, and the marks in the enable and chart columns are the only record of the user's choices.
 * CCalibListCore reacts to a changed mark by sending a new enable list or by setting the two chart
 * globals, which the panel reads as samples arrive.
 */
#include "brevan/panel/signallist.h"

#include <algorithm>
#include <array>

#include "brevan/calibsignal.h"
#include "brevan/tellandevice.h"
#include "library.h"
#include "link/dravo.h"
#include "platform/ini.h"

using brevan::LibraryResources;

unsigned short g_wChartCode = CHART_CODE_NONE;
bool g_bChartReset = false;

namespace {

constexpr unsigned short CMD_ENABLE_LIST = 0x2003;
constexpr unsigned char ENABLE_LIST_END = 32; // one more than the highest signal code

// The list control's change handler keeps one enabled-signal list for the whole process.
std::vector<unsigned char>& processEnableList()
{
    static std::vector<unsigned char> list;
    return list;
}

// Calls each for every key of the section that names a panel signal, in the order the keys are
// returned. FillSignalRows and RefreshUnits both rely on this one order and filter.
template <class Each> void forEachListedSignal(Each&& each)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    CStringArray keys;
    ini.GetEntryNames(keys, IDS_ENABLED_SIGNALS);
    for (const CString& key : keys) {
        CCalibSignal signal(IDS_ENABLED_SIGNALS, key.c_str(), ini);
        if (IsPanelSignal(signal.GetCode())) each(signal);
    }
}

} // namespace

CSignalCells::~CSignalCells() = default;

int CSignalCellsModel::GetItemCount() const
{
    return int(m_rows.size());
}

int CSignalCellsModel::AppendRow(const CString& text)
{
    m_rows.emplace_back(SIGNAL_LIST_COLUMNS);
    // The other cells of the new row start without text or marks.
    m_rows.back()[COL_NAME].text = text;
    return int(m_rows.size()) - 1;
}

void CSignalCellsModel::DeleteAllItems()
{
    m_rows.clear();
}

CSignalCellsModel::Cell* CSignalCellsModel::cell(int row, int column)
{
    // The one bounds check behind all the accessors: outside the table, writes are ignored and
    // reads give an empty text or 0.
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= SIGNAL_LIST_COLUMNS) return nullptr;
    return &m_rows[size_t(row)][size_t(column)];
}

const CSignalCellsModel::Cell* CSignalCellsModel::cell(int row, int column) const
{
    return const_cast<CSignalCellsModel*>(this)->cell(row, column);
}

void CSignalCellsModel::SetItemText(int row, int column, const CString& text)
{
    if (Cell* c = cell(row, column)) c->text = text;
}

CString CSignalCellsModel::GetItemText(int row, int column) const
{
    const Cell* c = cell(row, column);
    return c ? c->text : CString();
}

void CSignalCellsModel::SetItemData(int row, int column, DWORD data)
{
    if (Cell* c = cell(row, column)) c->data = data;
}

DWORD CSignalCellsModel::GetItemData(int row, int column) const
{
    const Cell* c = cell(row, column);
    return c ? c->data : 0;
}

bool IsPanelSignal(UINT code)
{
    switch (code) {
    case 5: case 6: case 9: case 11: case 25: case 27: case 28: return false;
    default: return true;
    }
}

int SignalValueRow(UINT code)
{
    static constexpr std::array<UINT, 21> kCodes = {0,  1,  2,  3,  4,  7,  8,  10, 12, 13, 14,
                                                    15, 16, 18, 19, 20, 23, 24, 26, 30, 31};
    // The position in the table is the row: code 7 gives 5, code 31 gives 20, and code 17, which
    // is not listed, gives -1.
    const auto it = std::find(kCodes.begin(), kCodes.end(), code);
    return it == kCodes.end() ? -1 : int(it - kCodes.begin());
}

CString SignalUnit(const CCalibSignal& signal, bool calibrated)
{
    // A digital signal shows the same unit in both modes; only other signals switch to their raw
    // unit.
    return calibrated || signal.IsDigital() ? signal.GetUM() : signal.GetRawUM();
}

void FillSignalRows(CSignalCells& list, bool calibrated)
{
    list.DeleteAllItems();
    forEachListedSignal([&](const CCalibSignal& signal) {
        const int row = list.AppendRow(signal.GetName());
        list.SetItemData(row, COL_NAME, signal.GetCode());
        list.SetItemText(row, COL_UNIT, SignalUnit(signal, calibrated));
        if (signal.IsEnabled()) list.SetItemData(row, COL_ENABLE, 1);
    });
    // May run past the last filled row if few signals are listed; CSignalCellsModel ignores such
    // rows.
    for (int row = 0; row < SIGNAL_LIST_FIXED_ROWS; ++row) list.SetItemData(row, COL_CHART, 0);
}

void RefreshUnits(CSignalCells& list, bool calibrated)
{
    int row = 0;
    // Row numbers are counted anew and not looked up by code, so the section must still list the
    // same signals in the same order as when FillSignalRows ran.
    forEachListedSignal([&](const CCalibSignal& signal) { list.SetItemText(row++, COL_UNIT, SignalUnit(signal, calibrated)); });
}

std::vector<unsigned char> EnabledSignalList(const CSignalCells& list, int maxRows)
{
    std::vector<unsigned char> codes;
    // maxRows limits the search to the top of the table; a value above the row count simply takes
    // all rows.
    const int rows = std::min(list.GetItemCount(), maxRows);
    for (int row = 0; row < rows; ++row)
        if (list.GetItemData(row, COL_ENABLE) == 1) codes.push_back(static_cast<unsigned char>(list.GetItemData(row, COL_NAME)));
    return codes;
}

bool SendEnableList(const std::vector<unsigned char>& list, CDevice* port, CDravo* link)
{
    if (!link) return false;
    // An empty list is not sent as data: mode 2 with 0 takes its place.
    if (list.empty()) return link->ModeChange(port, 2, 0);
    std::vector<unsigned char> bytes(list);
    // The end mark follows the codes, so signals 0 and 4 go out as the three bytes 0, 4, 32.
    bytes.push_back(ENABLE_LIST_END);
    link->ModeChange(port, 2, 2);
    unsigned short reply = 0;
    return link->SendData(port, CMD_ENABLE_LIST, bytes.data(), int(bytes.size()), &reply);
}

void CCalibListCore::SetDevice(CDevice* port, CDravo* link)
{
    m_pPort = port;
    m_pLink = link;
}

// Called after a mark in the table has changed. The return value tells the caller whether an
// enable list was sent, the chart choice changed, or nothing happened.
CCalibListCore::Change CCalibListCore::OnCheckChanged(CSignalCells& list, int row, int column)
{
    if (column == COL_ENABLE) {
        std::vector<unsigned char>& enabled = processEnableList();
        enabled.clear();
        for (int r = 0; r < list.GetItemCount(); ++r) {
            if (list.GetItemData(r, COL_ENABLE) == 1)
                enabled.push_back(static_cast<unsigned char>(list.GetItemData(r, COL_NAME)));
            else
                list.SetItemText(r, COL_VALUE, CString());
        }
        SendEnableList(enabled, m_pPort, m_pLink);
        return Change::EnableSent;
    }
    if (column == COL_CHART) {
        if (row < 0 || row >= list.GetItemCount()) return Change::None;
        // All marks are cleared first, so at most one row is charted. Choosing row 3 marks it;
        // choosing row 3 again leaves no mark, no chart code and a selected row of -1.
        for (int r = 0; r < list.GetItemCount(); ++r) list.SetItemData(r, COL_CHART, 0);
        if (row != m_nSelectedRow) {
            list.SetItemData(row, COL_CHART, 1);
            g_wChartCode = static_cast<unsigned short>(list.GetItemData(row, COL_NAME));
            m_nSelectedRow = row;
        } else {
            g_wChartCode = CHART_CODE_NONE;
            m_nSelectedRow = -1;
        }
        // The axis is not changed here: the panel does that when the next sample of the chosen
        // signal arrives.
        g_bChartReset = true;
        return Change::ChartChoice;
    }
    return Change::None;
}
