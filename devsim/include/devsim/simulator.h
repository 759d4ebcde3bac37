// The simulated device: serves the wire protocol of docs/protocol.md on a pseudo-terminal, on a
// thread of its own.  Tests run it in-process:
//
//     tellan::devsim::Simulator sim;                 // Options{} for a default device
//     ASSERT_TRUE(sim.start());
//     tellan::devsim::ScopedPort com3("COM3", sim.slavePath());   // CDevRS232 port 3 opens it
//     ... CDevRS232 / CDravo calls ...
//     auto writes = sim.paramWrites();               // every parameter write, in order
//     EXPECT_EQ(sim.param(0x801), 250);
//     sim.clearCommands();
//
// The device logs a command before it answers it, so when a call has returned true the log
// already holds it.  A request retransmitted by the host is answered from memory and logged once.
// Every member is thread-safe.  Records are kept in the device's byte order (big-endian), exactly
// as they travel on the wire.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellan::devsim {

using SystemRecord = std::array<std::uint8_t, 200>;   // SystemInfo, code 8201
using MachineRecord = std::array<std::uint8_t, 32>;   // MachineInfo, code 12304

inline constexpr std::uint16_t kSystemInfoCode = 8201;
inline constexpr std::uint16_t kMachineInfoCode = 12304;
inline constexpr std::uint16_t kVersionCode = 2129;
inline constexpr std::uint16_t kDateTimeCode = 8204;
inline constexpr std::uint16_t kEnableListCode = 0x2003;
inline constexpr std::uint16_t kTimerRateCode = 0x801;

// A plausible factory-set device (PFT box, part P20420-02-10, serial 12345678, 15/03/2021).
SystemRecord defaultSystemRecord();
MachineRecord defaultMachineRecord();
// Byte 31 = xor of bytes 0..30.
void setCheckByte(MachineRecord& m);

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

// Named faults; all off by default.  "Every n-th" counts from the moment the fault is set.
struct Faults
{
    unsigned dropByteEvery = 0;        // drop: every n-th byte the device sends is lost
    unsigned corruptByteEvery = 0;     // corrupt: every n-th byte sent has bits flipped
    unsigned delayByteEvery = 0;       // delay: a pause of byteDelay before every n-th byte sent
    std::chrono::milliseconds byteDelay{0};
    bool noAnswer = false;             // silent: requests are logged but never answered
    std::chrono::milliseconds lateAnswer{0};   // late: every answer leaves this much later
    bool answerTwice = false;          // twice: every answer is sent two times
    std::uint16_t errorReplyCode = 0;  // errors: every answer is followed by an error reply message
    bool flood = false;                // flood: the stream runs as fast as the link takes, beyond its timer rate
    unsigned garbageEvery = 0;         // garbage: random bytes after every n-th frame sent
    unsigned ignoreRequestEvery = 0;   // ignore: every n-th request is lost on its way in
    // badwrite: the next write of this parameter is acknowledged but stores another value (its
    // low bit flipped); the fault then clears itself.
    std::optional<std::uint16_t> badWriteCode = std::nullopt;
};

// Parses one fault as given to the program: "drop=N", "corrupt=N", "delay=N:MS", "silent",
// "late=MS", "twice", "errors=CODE", "flood", "garbage=N", "ignore=N", "badwrite=CODE", or "none".
// False (and *error set) when the text names no fault.
bool parseFault(std::string_view text, Faults& faults, std::string* error = nullptr);
// Names the faults of the program's --help.
const char* faultHelp();

struct Options
{
    SystemRecord systemRecord = defaultSystemRecord();
    MachineRecord machineRecord = defaultMachineRecord();
    bool identityStored = true;                 // the machine record holds an identity
    IdentityWrite identityWrite = IdentityWrite::LockOnce;
    ReplyForm replyForm = ReplyForm::Refuse;
    bool eepromFault = false;                   // record writes fail with 24
    std::optional<std::uint16_t> connectorVersion = 120;   // hundredths; nullopt: code 2129 unanswered
    unsigned bytesPerSecond = 0;                // byte pacing of what the device sends; 0: as fast as the pty
    bool testPattern = false;                   // real-time samples count 0, 1, 2 ... per signal instead of waves
    Faults faults;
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

struct Stats
{
    std::uint64_t requests = 0;         // valid requests received (retransmissions included)
    std::uint64_t retransmissions = 0;  // answered from memory
    std::uint64_t ignored = 0;          // lost by the "ignore" fault
    std::uint64_t badFrames = 0;        // bad header or CRC in what the host sent
    std::uint64_t answers = 0;
    std::uint64_t samplesSent = 0;
    std::uint64_t samplesDropped = 0;   // the link could not carry them
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesDropped = 0;     // by the "drop" fault
    std::uint64_t connections = 0;      // begin communication handshakes
};

class Simulator
{
public:
    explicit Simulator(Options options = {});
    ~Simulator();                                // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal and starts serving.  False (one line on stderr) on failure.
    bool start();
    void stop();                                 // the host then sees a hung-up link
    bool running() const;
    // Closes the device side now, as an unplugged device would; the host's calls fail.
    void hangUp();
    // Path of the terminal to connect to (e.g. /dev/pts/7); empty before start().
    std::string slavePath() const;

    // Command log.
    std::vector<Command> commands() const;
    std::vector<ParamWrite> paramWrites() const;  // the parameter writes among them
    void clearCommands();
    // Waits until the log holds at least n commands; false after the time-out.
    bool waitForCommands(std::size_t n, std::chrono::milliseconds timeout) const;

    // Parameter store (16-bit words).
    std::uint16_t param(std::uint16_t code) const;
    void setParam(std::uint16_t code, std::uint16_t value);

    // Records, in device byte order.
    SystemRecord systemRecord() const;
    void setSystemRecord(const SystemRecord& r);
    MachineRecord machineRecord() const;
    void setMachineRecord(const MachineRecord& r);
    bool identityStored() const;
    void setIdentityStored(bool stored);
    void setIdentityWrite(IdentityWrite w);
    void setReplyForm(ReplyForm f);
    void setEepromFault(bool on);
    void setConnectorVersion(std::optional<std::uint16_t> v);
    std::string lastDateTime() const;            // the last date and time message, "" before one

    // Device state.
    std::uint8_t mode() const;
    std::uint8_t subMode() const;
    bool controlOn(std::uint16_t control) const;
    std::optional<std::uint16_t> runningTest() const;
    std::vector<std::uint8_t> enabledSignals() const;
    bool streaming() const;                      // a test runs, signals are enabled, the rate is not 0
    std::string programFileName() const;         // named by the last begin communication
    int beginMode() const;                       // its mode argument (-1 or 9)
    std::vector<std::uint8_t> programImage() const;  // the last program received and verified

    // Device-side events.
    void endTest();                              // the device ends its test: stop message
    void sendErrorReply(std::uint16_t code, std::uint16_t command = 0);
    void sendRealTime(std::uint16_t signal, std::int16_t sample);
    // Sends `count` zero bytes, unframed, as fast as the terminal takes them (the benchmark's raw rate).
    void sendRawBytes(std::size_t count);

    // Pacing and faults.
    void setBytesPerSecond(unsigned bps);
    void setTestPattern(bool on);
    void setFaults(const Faults& f);
    Faults faults() const;
    void clearFaults();

    Stats stats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Points a port name ("COM1".."COM4", "USB") at a path for its lifetime through
// TELLAN_PORT_<name>, restoring the previous value afterwards.
class ScopedPort
{
public:
    ScopedPort(std::string name, const std::string& path);
    ~ScopedPort();
    ScopedPort(const ScopedPort&) = delete;
    ScopedPort& operator=(const ScopedPort&) = delete;

private:
    std::string m_var;
    std::optional<std::string> m_previous;
};

} // namespace tellan::devsim
