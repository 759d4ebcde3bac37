// The simulated device on COM3 and the panel's link to it: every use of the simulator and the
// link by the panel's tests goes through here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "brevan/panel/acquisition.h"
#include "devsim/simulator.h"
#include "link/device.h"
#include "link/dravo.h"
#include "link/frame.h"

namespace tellan::paneltest {

using Ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
namespace proto = tellan::link::proto;
namespace devsim = tellan::devsim;

inline long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<Ms>(Clock::now() - t).count();
}

// Waits until `done` holds, looking again whenever `cv` is signalled; false after `timeout`.
template <class Pred> bool waitFor(std::mutex& m, std::condition_variable& cv, Ms timeout, Pred done)
{
    std::unique_lock lock(m);
    return cv.wait_for(lock, timeout, done);
}

// A started simulator that COM3 leads to (no port map of the machine steers it).
class SimulatedDevice
{
public:
    explicit SimulatedDevice(devsim::Options options = {}) : sim(std::move(options))
    {
        ::setenv("TELLAN_PORTMAP", "/nonexistent/tellan-test-Ports.ini", 1);
    }
    bool start()
    {
        if (!sim.start()) return false;
        m_com3 = std::make_unique<devsim::ScopedPort>("COM3", sim.slavePath());
        return true;
    }
    // Kinds of the commands logged since the last clear.
    std::vector<std::uint8_t> kinds() const
    {
        std::vector<std::uint8_t> out;
        for (const auto& c : sim.commands()) out.push_back(c.kind);
        return out;
    }

    devsim::Simulator sim;

private:
    std::unique_ptr<devsim::ScopedPort> m_com3;
};

// A port and message layer on COM3, opened as the device object opens them.
struct OpenLink
{
    CDevRS232 port;
    CDravo link;  // goes before the port

    bool open()
    {
        link.DeviceProgram(&port, 9600);
        return static_cast<CRS232Type*>(&port)->OpenDevice(3, 3, 8192, 8192);
    }
    // Test 0 running with `codes` enabled at `rate` samples per second each.
    bool stream(const std::vector<std::uint8_t>& codes, unsigned short rate)
    {
        std::vector<std::uint8_t> list(codes);
        list.push_back(32);
        unsigned short reply = 0;
        return link.SendDataW(&port, 0x801, &rate, 1, &reply) && link.ModeChange(&port, 2, 2) &&
               link.SendData(&port, 0x2003, list.data(), int(list.size()), &reply) && link.ExecuteTest(&port, 0);
    }
};

// One posted message.
struct Posted
{
    UINT message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A sink that keeps what it takes, up to `cap` messages (it refuses the rest, as a window's full
// queue does); the test's thread takes them out as the dialog's event loop would.
class QueueSink : public SampleSink
{
public:
    explicit QueueSink(std::size_t cap = SIZE_MAX) : m_cap(cap) {}

    bool Post(UINT message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= m_cap) return false;
        m_queue.push_back({message, wParam, lParam});
        ++m_total;
        if (m_onPost) m_onPost();
        m_cv.notify_all();
        return true;
    }
    // Waits until `n` messages have been taken in all; false after `timeout`.
    bool waitTotal(std::size_t n, Ms timeout = Ms(5000))
    {
        return waitFor(m_mutex, m_cv, timeout, [&] { return m_total >= n; });
    }
    std::vector<Posted> take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Posted> out(m_queue.begin(), m_queue.end());
        m_queue.clear();
        return out;
    }
    std::size_t total() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    // Runs on the acquisition thread with each message taken, under the sink's lock.
    void onPost(std::function<void()> f)
    {
        std::lock_guard lock(m_mutex);
        m_onPost = std::move(f);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Posted> m_queue;
    std::size_t m_cap;
    std::size_t m_total = 0;
    std::function<void()> m_onPost;
};

} // namespace tellan::paneltest
