#include "tsi/session.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "platform/msgservice.h"
#include "platform/textutil.h"

namespace tellan::tsi {

namespace {

// Message kinds of an error reply, bytes 4 and 5 of the message.
constexpr unsigned char kErrorClass = 0xFC;
constexpr unsigned char kErrorKind = 0x7E;

std::wstring fixedOneDecimal(double v)
{
    // to_chars ignores the locale: the report and the pages always show a decimal point.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return std::wstring(buf, r.ptr);
}

} // namespace

const wchar_t* ErrorReplyText(std::uint16_t code)
{
    switch (code) {
    case kReplyEeprom: return MessageText(L"EEPROM device not responding");
    case kReplyAlreadyStored: return MessageText(L"Machine Info already stored in e2prom");
    case kReplyNotValid: return MessageText(L"Machine Info not valid (verify SN, PN and Production Date)");
    default: return MessageText(L"Communication Error. Please restart device and software application.");
    }
}

const wchar_t* SendFailureText(std::uint16_t code)
{
    switch (code) {
    case kReplyEeprom:
    case kReplyAlreadyStored:
    case kReplyNotValid: return ErrorReplyText(code);
    default: return MessageText(L"Transmit data failed");
    }
}

std::wstring FormatTenths(std::uint16_t v)
{
    return fixedOneDecimal(v * 0.1);
}

std::wstring FormatHundredths(std::uint16_t v)
{
    return fixedOneDecimal(v * 0.01);
}

CTsiSession::CTsiSession(int port, Clock clock, PortFactory factory)
    : m_portNumber(port), m_clock(clock ? std::move(clock) : SystemClock()), m_factory(std::move(factory)),
      m_system(std::make_unique<SystemInfo>()), m_machine(std::make_unique<MachineInfo>())
{
}

CTsiSession::~CTsiSession()
{
    ClosePort();
    m_system.reset();
    m_machine.reset();
}

void CTsiSession::ClosePort()
{
    // The port first: closing it fails any wait of the message layer at once.
    m_port.reset();
    m_dravo.reset();
    m_begun = false;
}

OpenResult CTsiSession::Open(HWND owner)
{
    // The device may take its time-out for each call, seconds in all, while the window takes no
    // input: the busy cursor says so, and is gone again before a message appears.
    bool opened = false;
    {
        CCurs busy;
        opened = OpenPort();
    }
    if (!opened) {
        AfxMessageBox(kTextPortError, MB_OK | MB_ICONEXCLAMATION);
        return OpenResult::PortNotOpened;
    }
    OpenResult result = OpenResult::Ready;
    bool begun = false;
    {
        CCurs busy;
        // Under the message layer's default time-out; the longer one applies from here on.
        begun = BeginCommunication(owner);
        if (begun) {
            ReadDeviceInfo();
            SendDateTime();
        }
    }
    if (!begun) {
        AfxMessageBox(kTextBeginError, MB_OK | MB_ICONEXCLAMATION);
        result = OpenResult::NotBegun;
    }
    m_dravo->SetTimeout(kTimeout);
    return result;
}

bool CTsiSession::OpenPort()
{
    ClosePort();
    CUSBType* usb = nullptr;
    CRS232Type* serial = nullptr;
    if (m_portNumber == kUsbPort) {
        std::unique_ptr<CDevUSB> p = m_factory.usb ? m_factory.usb() : std::make_unique<CDevUSB>();
        usb = p.get();
        m_port = std::move(p);
    } else {
        std::unique_ptr<CDevRS232> p = m_factory.serial ? m_factory.serial() : std::make_unique<CDevRS232>();
        serial = p.get();
        m_port = std::move(p);
    }
    if (!m_port) return false;
    m_dravo = std::make_unique<CDravo>();
    m_dravo->DeviceProgram(m_port.get(), long(kLinkSpeed));
    const bool opened = usb ? usb->OpenDevice(1, 8192, 8192) : serial->OpenDevice(m_portNumber, 3, 8192, 8192);
    if (!opened) {
        ClosePort();
        return false;
    }
    return m_port->IsDeviceOpen();
}

bool CTsiSession::BeginCommunication(HWND owner)
{
    m_begun = m_dravo && m_dravo->BeginCommunication(m_port.get(), kProgramFile, owner, kBeginMode);
    return m_begun;
}

bool CTsiSession::ReadDeviceInfo()
{
    if (!m_dravo) return false;
    // Each record is converted as soon as it has been read, so that a later failure cannot
    // leave one in the device's byte order; a record that was not read keeps what it held.
    SystemInfo system{};
    if (m_dravo->QueryData(m_port.get(), records::kSystemInfoCode, system.data(), int(system.size())) == -1)
        return false;
    records::swapByteOrder(system);
    *m_system = system;
    m_systemRead = true;

    MachineInfo machine{};
    if (m_dravo->QueryData(m_port.get(), records::kMachineInfoCode, machine.data(), int(machine.size())) == -1)
        return false;
    records::swapByteOrder(machine);
    *m_machine = machine;

    unsigned char version[2] = {};
    if (m_dravo->QueryData(m_port.get(), records::kConnectorVersionCode, version, 2) == -1)
        m_connectorVersion = kVersionUnanswered;
    else
        m_connectorVersion = std::uint16_t((version[0] << 8) | version[1]);
    return true;
}

void CTsiSession::SwapByteOrder()
{
    SwapByteOrder(*m_system, *m_machine);
}

void CTsiSession::SwapByteOrder(SystemInfo& system, MachineInfo& machine)
{
    records::swapByteOrder(system);
    records::swapByteOrder(machine);
}

bool CTsiSession::SendDateTime()
{
    if (!m_port || !m_dravo) return false;
    const std::optional<LocalTime> now = m_clock();
    if (!now) return false;
    const std::string text = DeviceDateTime(*now);
    if (text.size() != 19) return false;
    unsigned short reply = 0;
    return m_dravo->SendData(m_port.get(), records::kDateTimeCode, reinterpret_cast<const unsigned char*>(text.data()),
                             int(text.size()), &reply);
}

bool CTsiSession::CheckDeviceReply()
{
    return checkReply(0, 0);
}

bool CTsiSession::CheckDeviceReply(std::uint16_t command, std::uint16_t earlier)
{
    return checkReply(command, earlier);
}

bool CTsiSession::checkReply(std::uint16_t command, std::uint16_t earlier)
{
    if (!m_port || !m_dravo) return false;
    // GetMessageW waits at most 50 ms, so the window is kept to within one such wait.  Other
    // messages (a stray sample, a stop, another command's refusal) are not the answer: keep looking.
    const auto deadline = std::chrono::steady_clock::now() + kReplyWindow;
    std::uint16_t code = 0;
    std::optional<CCurs> busy(std::in_place);
    do {
        DravoMessage msg;
        if (!m_dravo->GetMessageW(m_port.get(), &msg) || msg[4] != kErrorClass || msg[5] != kErrorKind) continue;
        const auto about = std::uint16_t((msg[6] << 8) | msg[7]);
        if (command != 0 && about != 0 && about != command && about != earlier) continue;
        code = std::uint16_t(CDravo::GetField(&msg, 0) & 0xFFFF);
    } while (code == 0 && m_port->IsDeviceOpen() && std::chrono::steady_clock::now() < deadline);
    busy.reset();
    if (code == 0) return false;
    AfxMessageBox(ErrorReplyText(code), MB_OK);
    return true;
}

std::size_t CTsiSession::DiscardMessages(std::uint16_t earlier, std::uint16_t* refusal)
{
    if (!m_port || !m_dravo) return 0;
    std::size_t n = 0;
    DravoMessage msg;
    // Only while some are queued: GetMessageW on an empty queue would wait.
    while (m_dravo->GetStats().queued > 0 && m_dravo->GetMessageW(m_port.get(), &msg)) {
        ++n;
        if (earlier == 0 || !refusal || msg[4] != kErrorClass || msg[5] != kErrorKind) continue;
        const auto code = std::uint16_t(CDravo::GetField(&msg, 0) & 0xFFFF);
        if (std::uint16_t((msg[6] << 8) | msg[7]) == earlier && code != 0) *refusal = code;
    }
    return n;
}

} // namespace tellan::tsi
