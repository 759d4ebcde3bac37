// The simulated device for tests of every area, on either line: an in-process channel (fast, no
// terminal; the default) or a pseudo-terminal (end to end, through the port map and termios).
//
//     tellan::test::DevsimLink dev;                      // or DevsimLink(Line::Terminal, options)
//     ASSERT_TRUE(dev.open());                           // device started, port and message layer open
//     EXPECT_TRUE(dev.writeParam(0x801, 250));
//     dev.sim.paramWrites();
//
// Or as a GoogleTest fixture: class MyTest : public tellan::test::DevsimTest {} with `sim`,
// `port`, `link` and the helpers below.  For code that opens its own port object by number
// (the device object, the dialogs), DevsimTerminal maps a port name to a simulated device's
// terminal for its lifetime.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "link/dravo.h"

namespace tellan::test {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

inline long long elapsedMs(SteadyClock::time_point since)
{
    return std::chrono::duration_cast<Ms>(SteadyClock::now() - since).count();
}

// No Ports.ini of the build directory may steer a test.
void isolatePortMap();

enum class Line
{
    InProcess,   // the port carries one end of an in-process channel pair
    Terminal,    // the port opens devsim's pseudo-terminal as COM3, through the port map
};

// A simulated device with a port object and a message layer open on it.
class DevsimLink
{
public:
    explicit DevsimLink(Line line = Line::InProcess, devsim::Options options = {});
    ~DevsimLink();
    DevsimLink(const DevsimLink&) = delete;
    DevsimLink& operator=(const DevsimLink&) = delete;

    // Starts the device, opens the port (speed 9600) and sets the time-out to 1000 ms.
    bool open();
    // Opens the port again after CloseDevice (in-process: a new connection).
    bool reopen();
    // Message layer first, then the port, then the device.
    void close();

    Line line() const { return m_line; }

    bool writeParam(unsigned short code, unsigned short value);
    int readParam(unsigned short code);   // -1 when the query failed
    // Starts a test with these signals streaming at `rate` ticks per second.
    bool startStream(std::initializer_list<unsigned char> signals, unsigned short rate);
    // A round trip after which every message the device sent before it is in the queue: the
    // device sends in order, and the receiver queues messages before it routes a later answer.
    bool sync();
    // Takes every message queued now (after sync(): every one sent before it); returns how many.
    std::size_t drain();

    devsim::Simulator sim;
    std::unique_ptr<CDevRS232> port;
    std::unique_ptr<CDravo> link;

private:
    Line m_line;
    std::unique_ptr<devsim::ScopedPort> m_map;
};

// GoogleTest fixture around DevsimLink; the line is the fixture's choice.
class DevsimTest : public ::testing::Test
{
protected:
    explicit DevsimTest(Line line = Line::InProcess, devsim::Options options = {}) : m_dev(line, std::move(options)) {}

    void SetUp() override { ASSERT_TRUE(m_dev.open()); }
    void TearDown() override { m_dev.close(); }

    bool writeParam(unsigned short code, unsigned short value) { return m_dev.writeParam(code, value); }
    int readParam(unsigned short code) { return m_dev.readParam(code); }
    void startStream(std::initializer_list<unsigned char> signals, unsigned short rate)
    {
        ASSERT_TRUE(m_dev.startStream(signals, rate));
    }
    bool sync() { return m_dev.sync(); }
    std::size_t drain() { return m_dev.drain(); }
    bool reopen() { return m_dev.reopen(); }

    DevsimLink m_dev;
    devsim::Simulator& sim = m_dev.sim;
    std::unique_ptr<CDevRS232>& port = m_dev.port;
    std::unique_ptr<CDravo>& link = m_dev.link;
};

// A simulated device on a pseudo-terminal that a port name ("COM3", "USB") maps to while this
// lives, for code that opens its port objects itself.
class DevsimTerminal
{
public:
    explicit DevsimTerminal(const std::string& portName = "COM3", devsim::Options options = {});
    bool ok() const { return m_ok; }   // the terminal is open and mapped

    devsim::Simulator sim;

private:
    bool m_ok = false;
    std::unique_ptr<devsim::ScopedPort> m_map;
};

} // namespace tellan::test
