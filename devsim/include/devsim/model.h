// The simulated device's state and what it does with one request: no threads, no clock, no
// transport.  The simulator (simulator.h) feeds it decoded requests and sends what it returns.
//
//     DeviceModel dev;
//     DeviceModel::Reply r = dev.execute({1, proto::kClassRequest, kind, code}, payload);
//     // r.answer: the encoded answer frame (empty: none); r.after: messages that follow it
//
// Records are kept in the device's byte order (big-endian), exactly as they travel on the wire;
// their layout is link/records.h.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/faults.h"
#include "link/frame.h"
#include "link/records.h"

namespace tellan::devsim {

using SystemRecord = records::SystemInfo;     // code 8201
using MachineRecord = records::MachineInfo;   // code 12304

inline constexpr std::uint16_t kSystemInfoCode = records::kSystemInfoCode;
inline constexpr std::uint16_t kMachineInfoCode = records::kMachineInfoCode;
inline constexpr std::uint16_t kVersionCode = records::kConnectorVersionCode;
inline constexpr std::uint16_t kDateTimeCode = records::kDateTimeCode;
inline constexpr std::uint16_t kEnableListCode = 0x2003;
inline constexpr std::uint16_t kTimerRateCode = 0x801;
inline constexpr int kMaxSignal = 31;

// A plausible factory-set device (PFT box, part P20420-02-10, serial 12345678, 15/03/2021).
SystemRecord defaultSystemRecord();
MachineRecord defaultMachineRecord();
// Byte 31 = xor of bytes 0..30.
void setCheckByte(MachineRecord& m);

// The checks the device makes on what it is asked to store.
bool validPartNumber(const std::uint8_t* p);   // 13 bytes: "Pddddd-dd-dd" and a zero
bool validDate(const std::uint8_t* p);         // 11 bytes: "dd/mm/yyyy" (1990 to 2099) and a zero
bool validMachineRecord(const MachineRecord& m);
bool validDateTime(std::span<const std::uint8_t> text);   // 19 characters "dd/mm/yyyy hh:mm:ss"

// What a write of the machine record does when an identity is already stored.
enum class IdentityWrite
{
    LockOnce,   // the first valid write stores the identity; later ones are refused with 89
    Accept,     // every valid write is stored
};

// How the device reports a refused record (codes 24, 89, 90).
enum class ReplyForm
{
    Refuse,     // NAK with the code: SendData returns false, the reply word holds the code
    Message,    // ACK, then an error reply message (0xFC 0x7E) with the code in field 0
};

// How the device is set up: its records and the behaviours a technician's device may show.
struct DeviceSettings
{
    SystemRecord systemRecord = defaultSystemRecord();
    MachineRecord machineRecord = defaultMachineRecord();
    bool identityStored = true;                 // the machine record holds an identity
    IdentityWrite identityWrite = IdentityWrite::LockOnce;
    ReplyForm replyForm = ReplyForm::Refuse;
    bool eepromFault = false;                   // record writes fail with 24
    std::optional<std::uint16_t> connectorVersion = 120;   // hundredths; nullopt: code 2129 unanswered
    bool testPattern = false;                   // real-time samples count 0, 1, 2 ... per signal instead of waves
};

// One request the device received.
struct Command
{
    std::uint8_t kind = 0;                      // link::proto::Request
    std::uint16_t code = 0;
    std::vector<std::uint8_t> payload;          // as received
    std::uint16_t reply = 0;                    // the reply code it answered with; 0xFFFF: not answered
    // Parameter writes (a word, or 2 bytes, sent to a code below 0x2000): code and value.
    bool isParamWrite = false;
    std::uint16_t paramCode = 0;
    std::uint16_t paramValue = 0;

    const char* kindName() const;               // "SendWords", ...
};

struct ParamWrite
{
    std::uint16_t code = 0;
    std::uint16_t value = 0;
    bool operator==(const ParamWrite&) const = default;
};

class DeviceModel
{
public:
    using Frame = std::vector<std::uint8_t>;

    explicit DeviceModel(const DeviceSettings& settings = {});

    struct Reply
    {
        Frame answer;                // the encoded answer; empty when the device does not answer
        std::vector<Frame> after;    // messages that follow the answer (stop, error reply)
        bool repeated = false;       // a retransmission answered from memory, not executed again
    };
    // Executes a request (class 0x10 or 0x11; anything else is ignored and not logged).  A
    // retransmission equal to the last request is answered from memory; every executed request is
    // logged before its reply is returned.
    Reply execute(const link::FrameHeader& h, std::span<const std::uint8_t> payload);
    // Request-level faults (nobegin, noanswer); the byte faults are the filter's.
    void setFaults(const Faults& f) { m_faults = f; }

    // Device-side events.
    std::optional<Frame> endTest();   // the device ends its test: the stop message, if one ran
    static Frame errorReply(std::uint16_t code, std::uint16_t command);
    static Frame realTime(std::uint16_t signal, std::int16_t sample);

    // The stream: what a tick of the timer sends.
    bool streaming() const { return m_test.has_value() && !m_enabled.empty() && m_params[kTimerRateCode] != 0; }
    unsigned timerRate() const { return m_params[kTimerRateCode]; }
    const std::vector<std::uint8_t>& enabledSignals() const { return m_enabled; }
    // Changes whenever a test starts afresh or ends (or the device resets): samples made before
    // belong to a stream that is over.
    std::uint64_t streamEpoch() const { return m_streamEpoch; }
    // The sample of `code` at device time `t` seconds (the next count with the test pattern).
    std::int16_t sample(std::uint8_t code, double t);
    // Samples the link could not take: the test pattern counts on as if they had been sent.
    void skipSamples(std::uint64_t ticks);

    // The command log.
    const std::vector<Command>& commands() const { return m_log; }
    std::vector<ParamWrite> paramWrites() const;
    void clearCommands() { m_log.clear(); }

    // State.
    std::uint16_t param(std::uint16_t code) const { return m_params[code]; }
    void setParam(std::uint16_t code, std::uint16_t value) { m_params[code] = value; }
    DeviceSettings& settings() { return m_settings; }   // records and behaviours, as stored now
    const DeviceSettings& settings() const { return m_settings; }
    const std::string& lastDateTime() const { return m_dateTime; }
    std::uint8_t mode() const { return m_mode; }
    std::uint8_t subMode() const { return m_sub; }
    bool calibrated() const { return m_calibrated; }
    bool controlOn(std::uint16_t control) const { return m_controls.test(control); }
    std::optional<std::uint16_t> runningTest() const { return m_test; }
    const std::string& programFileName() const { return m_programName; }
    int beginMode() const { return m_beginArg; }
    const std::vector<std::uint8_t>& programImage() const { return m_progImage; }
    std::uint64_t connections() const { return m_connections; }

private:
    struct Outcome
    {
        bool answer = true;                 // false: no answer at all
        std::uint16_t reply = link::proto::kReplyOk;
        std::vector<std::uint8_t> data;     // after the reply code
        std::vector<Frame> after;
    };
    struct LastRequest
    {
        bool valid = false;
        std::uint8_t seq = 0, kind = 0;
        std::uint16_t code = 0;
        std::vector<std::uint8_t> payload;
        Frame answer;                       // empty when it was not answered
    };

    Outcome run(const link::FrameHeader& h, std::span<const std::uint8_t> p);
    Outcome sendData(std::uint16_t code, std::span<const std::uint8_t> p);
    Outcome query(std::uint16_t code, std::uint16_t n);
    Outcome refuse(std::uint16_t code, std::uint16_t command) const;
    static Outcome nak(std::uint16_t code);
    static Frame stopMessage(std::uint16_t test);
    void streamChanged() { ++m_streamEpoch; }

    DeviceSettings m_settings;
    Faults m_faults;
    std::vector<std::uint16_t> m_params = std::vector<std::uint16_t>(65536, 0);
    std::string m_dateTime;
    std::uint8_t m_mode = 0, m_sub = 1;
    bool m_calibrated = true;
    std::bitset<65536> m_controls;
    std::optional<std::uint16_t> m_test;
    std::vector<std::uint8_t> m_enabled;
    std::uint64_t m_streamEpoch = 0;
    std::string m_programName;
    int m_beginArg = 0;
    std::uint64_t m_connections = 0;
    bool m_receiving = false;
    std::uint32_t m_progSize = 0, m_progCrc = 0;
    std::uint16_t m_nextChunk = 0;
    std::vector<std::uint8_t> m_progBuf, m_progImage;
    std::vector<Command> m_log;
    LastRequest m_last;
    std::array<std::uint16_t, kMaxSignal + 1> m_patternCount{};
};

} // namespace tellan::devsim
