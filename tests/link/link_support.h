// A simulated device on a pseudo-terminal with an open port and message layer on it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "link/dravo.h"

namespace tellan::test {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

inline long long elapsedMs(SteadyClock::time_point since)
{
    // The cast truncates, so 999 microseconds count as 0 ms.
    return std::chrono::duration_cast<Ms>(SteadyClock::now() - since).count();
}

// No Ports.ini of the build directory may steer a test.
inline void isolatePortMap()
{
    ::setenv("TELLAN_PORTMAP", "/nonexistent/tellan-test-Ports.ini", 1);
}

class LinkedDevice : public ::testing::Test
{
protected:
    explicit LinkedDevice(devsim::Options options = {}) : sim(std::move(options)) {}

    void SetUp() override
    {
        isolatePortMap();
        // Order matters here: the slave path used below belongs to the started simulator, and COM3
        // must be mapped to it before OpenDevice looks up port number 3.
        ASSERT_TRUE(sim.start());
        com = std::make_unique<devsim::ScopedPort>("COM3", sim.slavePath());
        port = std::make_unique<CDevRS232>();
        link = std::make_unique<CDravo>();
        link->DeviceProgram(port.get(), 9600);
        ASSERT_TRUE(static_cast<CRS232Type*>(port.get())->OpenDevice(3, 3, 8192, 8192));
        link->SetTimeout(1000);
    }

    void TearDown() override
    {
        // DeviceProgram gave the link a raw pointer to the port, so the link goes first, then the
        // port, and the simulator they talk to last.
        link.reset();
        port.reset();
        sim.stop();
    }

    bool writeParam(unsigned short code, unsigned short value)
    {
        unsigned short reply = 0;
        return link->SendDataW(port.get(), code, &value, 1, &reply);
    }

    // Joins the two bytes high byte first, so 0x03 0xE8 gives 3 * 256 + 232 = 1000. The result is
    // an int so that -1 for a failed query stays apart from the values 0 to 65535.
    int readParam(unsigned short code)
    {
        unsigned char b[2] = {};
        if (link->QueryData(port.get(), code, b, 2) == -1) return -1;
        return b[0] * 256 + b[1];
    }

    // Starts a test with these signals streaming at `rate` ticks per second.
    void startStream(std::initializer_list<unsigned char> signals, unsigned short rate)
    {
        std::vector<unsigned char> list(signals);
        list.push_back(32);
        // A failed ASSERT leaves just this helper, not the calling test, which runs on unless it
        // checks HasFatalFailure itself.
        ASSERT_TRUE(writeParam(0x801, rate));
        ASSERT_TRUE(link->ModeChange(port.get(), 2, 2));
        unsigned short reply = 0;
        ASSERT_TRUE(link->SendData(port.get(), 0x2003, list.data(), int(list.size()), &reply));
        ASSERT_TRUE(link->ExecuteTest(port.get(), 0));
    }

    // Members are destroyed in reverse order, so even without TearDown the simulator outlives the
    // port mapping, the port and the link.
    devsim::Simulator sim;
    std::unique_ptr<devsim::ScopedPort> com;
    std::unique_ptr<CDevRS232> port;
    std::unique_ptr<CDravo> link;
};

} // namespace tellan::test
