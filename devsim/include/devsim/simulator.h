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
// The simulated device: serves the wire protocol of docs/protocol.md on a pseudo-terminal or on
// an in-process channel, on a thread of its own.  Tests run it in-process:
//
//     tellan::devsim::Simulator sim;                 // Options{} for a default device
//     ASSERT_TRUE(sim.start());                      // a pseudo-terminal ...
//     tellan::devsim::ScopedPort com3("COM3", sim.slavePath());   // CDevRS232 port 3 opens it
//     // ... or an in-process channel: port.AttachChannel(sim.connect())
//     ... CDevRS232 / CDravo calls ...
//     auto writes = sim.paramWrites();               // every parameter write, in order
//     EXPECT_EQ(sim.param(0x801), 250);
//     sim.clearCommands();
//
// The device logs a command before it answers it, so when a call has returned true the log
// already holds it.  A request retransmitted by the host is answered from memory and logged once.
// Every member is thread-safe.  Records are kept in the device's byte order (big-endian), exactly
// as they travel on the wire.  Its parts: the device model (model.h), the fault filter
// (faults.h), the transmitter with the stream and its pacing (transmitter.h), and the replay of
// a recording as the stream (replay.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/faults.h"
#include "devsim/model.h"
#include "devsim/replay.h"
#include "link/channel.h"

namespace tellan::devsim {

struct Options : DeviceSettings
{
    unsigned bytesPerSecond = 0;                // byte pacing of what the device sends; 0: as fast as the line
    Faults faults;
    // The stream serves this recording instead of the waveforms (replay.h), each time a test starts.
    std::shared_ptr<const Recording> replay;
    ReplayOptions replayOptions;
};

// Sets one field of the records by its name in link/records.h ("serial_number", "part_number",
// "switch_on_count", ...): numbers in decimal (or 0x hexadecimal), texts as they are.  Keeps the
// machine record's check byte right.  False (and *error set) for an unknown field or a bad value.
bool setRecordField(DeviceSettings& settings, std::string_view name, std::string_view value, std::string* error = nullptr);

struct Stats
{
    std::uint64_t requests = 0;         // valid requests received (retransmissions included)
    std::uint64_t retransmissions = 0;  // answered from memory
    std::uint64_t ignored = 0;          // lost by the "ignore" fault
    std::uint64_t badFrames = 0;        // bad header or CRC in what the host sent
    std::uint64_t answers = 0;
    std::uint64_t samplesSent = 0;
    std::uint64_t samplesDropped = 0;   // the link could not carry them
    std::uint64_t samplesCleared = 0;   // still waiting when their test ended: never sent
    std::uint64_t replayPassedOver = 0; // recorded samples of signals the host did not enable
    std::uint64_t replayRestarts = 0;   // times the recording began (each test start)
    bool replayFinished = false;        // the last row of the recording has been taken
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

    // Opens the pseudo-terminal and starts serving.  False (one line on stderr) on failure, or
    // when the device serves an in-process channel.
    bool start();
    // Serves an in-process channel instead (started on the first call) and returns the host's
    // end, for CHWDevice::AttachChannel.  Each call connects anew, as a replugged cable: the
    // previous host end sees a lost link.  Null when the device serves a pseudo-terminal.
    std::shared_ptr<link::ByteChannel> connect();
    void stop();                                 // the host then sees a hung-up link
    bool running() const;
    // Closes the device side now, as an unplugged device would; the host's calls fail.
    void hangUp();
    // Path of the terminal to connect to (e.g. /dev/pts/7); empty before start() and in-process.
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
    // One field by its name, as setRecordField().
    bool setRecordField(std::string_view name, std::string_view value, std::string* error = nullptr);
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
