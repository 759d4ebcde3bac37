// The system information report: one labelled value per line, labels from Report.ini in the
// program directory, 8-bit text (Windows-1252) with CR LF line ends and no byte-order mark.
// The dialog's Save Report and the command line write it through the same function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/records.h"
#include "platform/wintypes.h"
#include "tsi/clock.h"

namespace tellan::tsi {

// The records in workstation order and the connector board version (hundredths).
struct ReportData
{
    const records::SystemInfo& system;
    const records::MachineInfo& machine;
    std::uint16_t connectorVersion;
};

inline constexpr const wchar_t* kReportDefaultName = L"TSI_Report.txt";
inline constexpr const wchar_t* kReportFilter = L"Text Files (*.txt)|*.txt||";
inline constexpr const wchar_t* kReportDefaultExt = L"txt";
inline constexpr std::size_t kReportLabelledLines = 56;

// The labels in the program directory: "Report.<language>.ini" for the loaded language (or,
// when none is loaded, the one TELLAN_LANG or the locale asks for) where it exists, else
// "Report.ini".
std::wstring ReportIniPath();

// The report's bytes.  Labels come from the profile file at reportIni (a missing file or key
// gives an empty label, the line is still written); the date line from the clock, left out
// when the clock has no time.
std::string BuildReport(const ReportData& data, const std::wstring& reportIni, const Clock& clock);

// Writes bytes to path through a temporary file beside it that is renamed over it, so that the
// file is either the whole new content or what it was before.  On failure nothing is left
// behind and *reason says why.  A device, FIFO or socket already at path is written into as it
// stands, never replaced; a FIFO that nobody reads fails at once.
bool WriteFileAtomically(const std::wstring& path, std::string_view bytes, std::string* reason = nullptr);

enum class SaveResult
{
    Saved,
    Cancelled, // the user cancelled the file dialog: nothing written
    Failed,    // the file could not be written: the reason was shown, the file is as it was
};

// Save Report: asks for the file ("TSI_Report.txt", text files, the overwrite question is the
// file dialog's), builds the report from the labels of ReportIniPath and writes it.
// *savedPath (may be null) receives the file written.
SaveResult SaveReport(HWND owner, const ReportData& data, const Clock& clock, CString* savedPath = nullptr);

} // namespace tellan::tsi
