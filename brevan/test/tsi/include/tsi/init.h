// Device initialization: the initialization dialog's fields as the user typed them, turned into
// the device's records, and the sending of those records over the system information session.
// No user interface: the dialogs move text in and out of InitForm and call these; the messages
// go through the platform's message service.
//
//     tsi::InitForm form = tsi::DefaultInitForm();      // OnInitDialog fills the controls from it
//     ... the dialog's data exchange reads the controls into form ...
//     if (tsi::ApplyInitForm(form, *s.System(), *s.Machine()) != tsi::FormError::None) return; // stays open
//
//     // the Initialization button of the system information dialog:
//     if (tsi::OnInitialization(session, {runPasswordDialog, runInitializationDialog}) == tsi::InitOutcome::Completed)
//         EndDialog(IDOK);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/records.h"
#include "tsi/session.h"

namespace tellan::tsi {

// The devices that can be initialized, in the drop-down's order; each begins with its
// 12-character part number.
inline constexpr const wchar_t* kModelList[] = {
    L"P20410-01-10 Orvik SPIRO", L"P20420-02-10 Orvik PFT", L"P20430-02-10 Orvik CPET",
    L"P20440-01-10 Orvik RMR",   L"P20390-01-10 Body Box",
};
inline constexpr std::size_t kModelCount = std::size(kModelList);
inline constexpr std::size_t kPartNumberChars = 12;

// Controls of the "Device Info" group.
inline constexpr int kIdPartNumber = 1068;     // drop-down list, no entry selected
inline constexpr int kIdSerialNumber = 1062;   // edit
inline constexpr int kIdProductionDate = 1063; // edit
inline constexpr int kIdDeviceId = 1060;       // edit, hidden with its label
// The edit limits the dialog's data exchange enforces (with the framework's "too many
// characters" message); ApplyInitForm refuses longer text too.  The date's field holds ten
// characters and its zero.
inline constexpr std::size_t kSerialNumberMaxChars = 10;
inline constexpr std::size_t kProductionDateMaxChars = 10;
inline constexpr const wchar_t* kDefaultDeviceId = L"5";

// One edit field of the "Hardware Settings" group: where its value goes in SystemInfo.  Width
// and signedness are the record's own (link/records.h); numbers show as signed decimals, and the
// two version fields give their first character.
struct HardwareField
{
    int control;
    const wchar_t* label;
    const wchar_t* initial;
    std::uint16_t offset;
};
inline constexpr HardwareField kHardwareFields[] = {
    {1074, L"Motherboard version:", L"B", records::sys::kMotherboardVersion},
    {1075, L"Connectorboard version:", L"B", records::sys::kConnectorBoardLetter},
    {1042, L"Room Temperature Offset:", L"0", records::sys::kRoomTempOffset},
    {1043, L"Room Temperature Gain:", L"1000", records::sys::kRoomTempGain},
    {1044, L"Relative Humidity Offset:", L"0", records::sys::kRelHumOffset},
    {1045, L"Relative Humidity Gain:", L"1000", records::sys::kRelHumGain},
    {1046, L"Ambient Pressure Offset:", L"0", records::sys::kEnvPressOffset},
    {1047, L"Ambient Pressure Gain:", L"1000", records::sys::kEnvPressGain},
    {1048, L"O2 Sensor Type:", L"2", records::sys::kO2SensorType},
    {1049, L"CO2 Sensor Type:", L"1", records::sys::kCo2SensorType},
    {1050, L"CO Sensor Type:", L"1", records::sys::kCoSensorType},
    {1051, L"CH4 Sensor Type:", L"1", records::sys::kCh4SensorType},
    {1052, L"PNT Gain:", L"1000", records::sys::kPntGain},
    {1053, L"PNT Type:", L"1", records::sys::kPntType},
    {1054, L"Rocc PNT Type:", L"1", records::sys::kRoccPntType},
    {1055, L"18 mm Turbine Type:", L"1", records::sys::kTurbine18Type},
    {1056, L"28 mm Turbine Type:", L"1", records::sys::kTurbine28Type},
    {1057, L"Body Box Type:", L"1", records::sys::kBodyBoxType},
    {1059, L"Oximeter Type:", L"1", records::sys::kOximeterType},
    {1058, L"Dosimeter Type:", L"1", records::sys::kDosimeterType},
};
inline constexpr std::size_t kHardwareFieldCount = std::size(kHardwareFields);

// The initialization dialog's content, as typed.
struct InitForm
{
    int partNumber = -1; // index into kModelList; -1: no entry selected
    std::wstring serialNumber;
    std::wstring productionDate;
    std::wstring deviceId = kDefaultDeviceId;
    std::array<std::wstring, kHardwareFieldCount> hardware; // in kHardwareFields' order
};

// The fixed defaults the dialog starts from each time (not the values read from the device).
InitForm DefaultInitForm();

enum class FormError
{
    None,
    SerialTooLong, // more than kSerialNumberMaxChars: the dialog's data exchange says so
    DateTooLong,   // more than kProductionDateMaxChars: likewise
    NoPartNumber,  // kTextNoPartNumber has been shown
};

inline constexpr const wchar_t* kTextNoPartNumber = L"Please select a Part Number.";

// "Initialize": checks the form (the edit limits first, then the part number) and, when it
// passes, writes it into the records, which are in workstation order.  On any error the records
// are untouched and the dialog stays open.  Written: the part number's 12 characters and a zero
// at MachineInfo 2 (later bytes kept), the serial number, the device id, the production date and
// its zero (later bytes kept), the check byte; the hardware settings; SystemInfo byte 77 and
// bytes 160 to 199 as zero.  Everything else keeps what the device sent.  A number field that
// does not hold a whole decimal number gives 0; a value wider than its field keeps its low bits.
FormError ApplyInitForm(const InitForm& form, SystemInfo& system, MachineInfo& machine);

// The text of a number field as the record stores it: leading and trailing blanks allowed, an
// optional sign, decimal digits; outside the int range or anything else gives 0.  The serial
// number takes no sign and the unsigned 32-bit range.
std::int32_t FieldNumber(const std::wstring& text);
std::uint32_t FieldSerialNumber(const std::wstring& text);

inline constexpr const wchar_t* kTextInitCompleted =
    L"Initialization completed.\n\nThe System Information window will now close. Restart the device "
    L"before reading its information again.";

// Asked (Yes, No) before the password when the session never read SystemInfo: what would be
// sent back as "read from the device" is zeros.
inline constexpr const wchar_t* kTextInitNotRead =
    L"The device's system information has not been read.\n\nInitializing now replaces its usage "
    L"statistics (switch-on count, operation time, test and calibration counters) and its reserved "
    L"settings with zeros.\n\nInitialize anyway?";

enum class InitOutcome
{
    Cancelled,  // a dialog was cancelled: nothing sent, the records as they were
    NotStored,  // a record could not be sent or was refused: its message has been shown
    Completed,  // both records stored, kTextInitCompleted shown: close the system information dialog
};

// Sends what the initialization dialog wrote into the session's records: copies of both records
// in device order (the session's stay in workstation order), the date and time, the first 198
// bytes of SystemInfo and then all 32 of MachineInfo.  A record that cannot be sent shows the
// text of its reply code; one the device refuses by an error reply shows that reply's text;
// either ends the sending, so a refused SystemInfo stops before MachineInfo.  Messages already
// waiting are dropped before each record, so that an old error reply is not taken for its refusal;
// only a refusal of SystemInfo that came after its reply window still counts, before or while
// MachineInfo goes out.  The busy cursor is up while the device works, down for the messages.
InitOutcome SendInitialization(CTsiSession& session);

// The two dialogs of the Initialization button; each returns true when closed with OK.
struct InitDialogs
{
    std::function<bool()> password;
    std::function<bool(SystemInfo&, MachineInfo&)> initialization;
};

// The Initialization button: the password dialog, the initialization dialog on the session's
// records, then SendInitialization.  When SystemInfo was never read, kTextInitNotRead is asked
// first and anything but Yes ends it (Cancelled).
InitOutcome OnInitialization(CTsiSession& session, const InitDialogs& dialogs);

} // namespace tellan::tsi
