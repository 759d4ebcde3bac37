// The system information session: the port object, the message layer and the two device
// records that the system information dialog shows, saves as a report and writes back.
// No user interface: the few messages it shows go through the platform's message service,
// and each operation also returns what happened, so that dialogs and the command line share it.
//
//     tellan::tsi::CTsiSession s(portNumber);
//     if (s.Open(dialogWindow) == tellan::tsi::OpenResult::PortNotOpened) return; // message shown
//     ... s.System(), s.Machine(), s.ConnectorVersion() ...
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/device.h"
#include "link/dravo.h"
#include "link/records.h"
#include "platform/wintypes.h"
#include "tsi/clock.h"

namespace tellan::tsi {

using records::MachineInfo;
using records::SystemInfo;

inline constexpr int kUsbPort = 70;
inline constexpr unsigned long kLinkSpeed = 9600;
inline constexpr unsigned long kTimeout = 2000;        // ms, set once communication was tried
inline constexpr const wchar_t* kProgramFile = L"micropro.pfn";
inline constexpr int kBeginMode = 9;
inline constexpr std::uint16_t kVersionUnanswered = 100; // hundredths: "1.0"
// How long CheckDeviceReply waits for an error reply that follows the acknowledgement.  A device
// checks a stored record after acknowledging it, so its refusal comes later than the answer;
// half a second leaves room for that check on a slow link and stays well inside the time-out.
inline constexpr std::chrono::milliseconds kReplyWindow{500};

// Texts shown to the user.
inline constexpr const wchar_t* kTextPortError = L"Communication Error.\nPlease check communication port.";
inline constexpr const wchar_t* kTextBeginError = L"Communication Error. Please restart application";

// The device's refusal codes of a record write.
enum : std::uint16_t
{
    kReplyEeprom = 24,
    kReplyAlreadyStored = 89,
    kReplyNotValid = 90,
};
// The text for an error reply (CheckDeviceReply) ...
const wchar_t* ErrorReplyText(std::uint16_t code);
// ... and for the reply code of a record that could not be sent (same texts but the last).
const wchar_t* SendFailureText(std::uint16_t code);

enum class OpenResult
{
    PortNotOpened, // "Communication Error.\nPlease check communication port." shown; close the dialog
    NotBegun,      // port open, the device did not answer: "...Please restart application" shown
    Ready,         // records, version and date sent
};

class CTsiSession
{
public:
    // Port objects are made through these (tests record the open arguments); empty: plain objects.
    struct PortFactory
    {
        std::function<std::unique_ptr<CDevUSB>()> usb;
        std::function<std::unique_ptr<CDevRS232>()> serial;
    };

    // port: 1 to 4 for COM1 to COM4, 70 for USB.  The records start zeroed and the connector
    // board version at 100, which is what the report shows when nothing was read.
    explicit CTsiSession(int port, Clock clock = SystemClock(), PortFactory factory = {});
    // Deletes the port object (closing it), then the message layer, then the records.
    ~CTsiSession();
    CTsiSession(const CTsiSession&) = delete;
    CTsiSession& operator=(const CTsiSession&) = delete;

    // The opening of the system information dialog: OpenPort, then BeginCommunication
    // ("micropro.pfn", owner, 9) with ReadDeviceInfo and SendDateTime on success, then
    // SetTimeout(2000).  Failures show their message (exclamation icon).
    OpenResult Open(HWND owner);

    // Creates the port object and the message layer and opens the port; on failure both are
    // deleted again.
    bool OpenPort();
    // True when the device answered; remembered for Communicating().
    bool BeginCommunication(HWND owner);
    // Queries SystemInfo (8201), MachineInfo (12304) and the connector board version (2129) and
    // keeps them in workstation order.  Stops at the first record that cannot be read, keeping
    // what the records held; a version that is not answered reads as 100.
    bool ReadDeviceInfo();
    // Device order <-> workstation order of both records, in place; twice is the identity.
    void SwapByteOrder();
    static void SwapByteOrder(SystemInfo& system, MachineInfo& machine);
    // Sends the clock's local time as "dd/mm/yyyy hh:mm:ss" (19 characters, no zero) with 8204.
    // False without a port, without a time, or when the device did not accept it.
    bool SendDateTime();
    // Waits up to kReplyWindow for an error reply; true when one came with a code other than 0,
    // after showing its text (OK button, no icon).  No reply is success (false).
    bool CheckDeviceReply();
    // The same for the record just sent with `command`: an error reply that names another
    // command (its frame code, 0 when the device names none) is not about this one and is passed,
    // unless it names `earlier` (not 0), a record sent before in the same operation whose refusal
    // came after its own window: that is the device's word on it, and it counts the same.
    bool CheckDeviceReply(std::uint16_t command, std::uint16_t earlier = 0);
    // Drops the unsolicited messages already waiting, without waiting for more; returns how many.
    // Whatever waits before a record goes out cannot be the device's answer to that record; but
    // an error reply that names `earlier` (not 0) is a late refusal of that record, and its code
    // is kept in *refusal (left as it is when there is none).
    std::size_t DiscardMessages(std::uint16_t earlier = 0, std::uint16_t* refusal = nullptr);
    // Deletes the port object (which closes the link) and then the message layer.  Nothing is
    // sent to the device.
    void ClosePort();

    int PortNumber() const { return m_portNumber; }
    CHWDevice* Port() const { return m_port.get(); }
    CDravo* Dravo() const { return m_dravo.get(); }
    bool Communicating() const { return m_begun; }
    // True once SystemInfo came from the device in this session.  Until then it holds zeros,
    // and a write of it would put zeros over the device's counters and reserved settings.
    bool SystemRead() const { return m_systemRead; }
    const Clock& GetClock() const { return m_clock; }

    // Stable for the session's life: the dialog's pages keep pointers to them.
    SystemInfo* System() const { return m_system.get(); }
    MachineInfo* Machine() const { return m_machine.get(); }
    std::uint16_t ConnectorVersion() const { return m_connectorVersion; }

private:
    bool checkReply(std::uint16_t command, std::uint16_t earlier);

    int m_portNumber;
    Clock m_clock;
    PortFactory m_factory;
    std::unique_ptr<CHWDevice> m_port;
    std::unique_ptr<CDravo> m_dravo;
    std::unique_ptr<SystemInfo> m_system;
    std::unique_ptr<MachineInfo> m_machine;
    std::uint16_t m_connectorVersion = kVersionUnanswered;
    bool m_begun = false;
    bool m_systemRead = false;
};

// Version numbers as the pages and the report show them: tenths ("%.1f" of v x 0.1: 23 gives
// "2.3") and hundredths to one decimal (v x 0.01: 100 gives "1.0", 123 gives "1.2").  Always
// with a point, whatever the locale.
std::wstring FormatTenths(std::uint16_t v);
std::wstring FormatHundredths(std::uint16_t v);

} // namespace tellan::tsi
