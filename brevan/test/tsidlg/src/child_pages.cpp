/*
 * Fills two dialog pages with values decoded from raw device records, one with the device's
 * identity and versions, the other with its usage counters. The pages borrow the records through
 * pointers and read them during OnInitDialog, so the records must be loaded before Create is
 * called. Numbers pass through one helper that fixes the byte order, and a table pairs record
 * offsets with the controls that show them.
 */
#include "tsidlg/child_pages.h"

#include <string>

#include "platform/textutil.h"
#include "tsi/session.h"

namespace {

using tellan::records::Order;
namespace sys = tellan::records::sys;
namespace mach = tellan::records::mach;

std::uint32_t unsignedAt(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width)
{
    return tellan::records::readUnsigned(record, offset, width, Order::Workstation);
}

// SystemInfo offset of each counter and the static text that shows it.
struct Counter
{
    std::uint16_t offset;
    int control;
};
// Each row is a 2-byte counter: {110, 1042} shows bytes 110 and 111 in control 1042. Control
// numbers are not consecutive, so they cannot be computed from the offset.
constexpr Counter kCounters[] = {
    // Tests, in record order ("ICU (Cal+Test):" has a control number of its own).
    {84, 1003}, {86, 1004}, {88, 1005}, {90, 1006}, {92, 1007}, {94, 1008}, {96, 1009}, {98, 1010},
    {100, 1011}, {102, 1012}, {104, 1013}, {106, 1014}, {108, 1015}, {110, 1042}, {112, 1016},
    {114, 1017}, {116, 1018}, {118, 1019},
    // Calibrations and aborted calibrations.
    {120, 1020}, {122, 1021}, {124, 1022}, {126, 1023}, {128, 1024}, {130, 1025}, {132, 1026},
    {134, 1027}, {136, 1028}, {138, 1029},
    {140, 1030}, {142, 1031}, {144, 1032}, {146, 1033}, {148, 1034}, {150, 1035}, {152, 1036},
    {154, 1037}, {156, 1038}, {158, 1039},
};
// Compares the number of rows only; a wrong offset or control number still compiles.
static_assert(std::size(kCounters) == sys::kTestCounterCount + 2 * sys::kCalibrationCounterCount);

} // namespace

// The pointers are kept, not the records' contents, so the owner must destroy the page before the
// records.
CChildInfo::CChildInfo(const tellan::records::SystemInfo* system, const tellan::records::MachineInfo* machine,
                       bool communicating, CWnd* parent)
    : CDialog(IDD, parent), m_pSystem(system), m_pMachine(machine), m_bCommunicating(communicating)
{
}

BOOL CChildInfo::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Nothing was read when communication did not begin: the fields stay empty.
    if (m_bCommunicating) FillControls();
    return TRUE;
}

void CChildInfo::FillControls()
{
    // Must come before the spans below, which dereference both pointers.
    if (!m_pSystem || !m_pMachine) return;
    const std::span<const std::uint8_t> s(*m_pSystem), m(*m_pMachine);
    SetDlgItemText(IDC_PART_NUMBER, S2U(tellan::records::readText(m, mach::kPartNumber, mach::kPartNumberWidth).c_str()).c_str());
    SetDlgItemText(IDC_SERIAL_NUMBER, std::to_wstring(unsignedAt(m, mach::kSerialNumber, 4)).c_str());
    SetDlgItemText(IDC_PRODUCTION_DATE,
                   S2U(tellan::records::readText(m, mach::kProductionDate, mach::kProductionDateWidth).c_str()).c_str());
    // The cast loses nothing, since only two bytes are read.
    SetDlgItemText(IDC_BOOTLOADER, tellan::tsi::FormatTenths(std::uint16_t(unsignedAt(s, sys::kBootloaderVersion, 2))).c_str());
    SetDlgItemText(IDC_FIRMWARE, tellan::tsi::FormatTenths(std::uint16_t(unsignedAt(s, sys::kFirmwareVersion, 2))).c_str());
}

CChildStatistics::CChildStatistics(const tellan::records::SystemInfo* system, CWnd* parent)
    : CDialog(IDD, parent), m_pSystem(system)
{
}

BOOL CChildStatistics::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The records are shown whether or not they were read (zero until then).
    if (m_pSystem) FillControls();
    return TRUE;
}

void CChildStatistics::FillControls()
{
    if (!m_pSystem) return;
    const std::span<const std::uint8_t> s(*m_pSystem);
    for (const Counter& c : kCounters) SetDlgItemText(c.control, std::to_wstring(unsignedAt(s, c.offset, 2)).c_str());
    SetDlgItemText(IDC_SWITCH_ON, std::to_wstring(unsignedAt(s, sys::kSwitchOnCount, 2)).c_str());
    // Four bytes wide, unlike the counters, so it cannot be a row of the table, whose loop reads
    // two.
    SetDlgItemText(IDC_OPERATION_TIME, std::to_wstring(unsignedAt(s, sys::kOperationTime, 4)).c_str());
}
