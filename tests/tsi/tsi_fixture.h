// What the system information tests share: a program directory of their own (with the shipped
// Report.ini), the message service scripted, and the simulated device on a pseudo-terminal
// that COM3 and USB both lead to.  All use of the simulator is in SimFixture.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/records.h"
#include "platform/msgservice.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tsi/session.h"

namespace tellan::test {

inline const std::filesystem::path kResources = TELLAN_SOURCE_RESOURCES;
inline const std::filesystem::path kFixtures = TELLAN_TSI_FIXTURES;

inline HWND fakeWindow()
{
    return reinterpret_cast<HWND>(std::uintptr_t(0x130));
}

// 5 March 2024, 09:07:01.
inline const tsi::LocalTime kFixedTime{2024, 3, 5, 9, 7, 1};

class TsiFixture : public ::testing::Test
{
protected:
    TsiFixture()
        : m_programDir("TELLAN_PROGRAM_DIR", m_dir.path().string()),
          m_portMap("TELLAN_PORTMAP", "/nonexistent/tellan-test-Ports.ini")
    {
        std::filesystem::copy_file(kResources / "Report.ini", m_dir.path() / "Report.ini");
    }

    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
    std::vector<ScriptedMessages::Shown> shown() const { return m_messages.shown(); }

    TempDir m_dir;
    ScriptedMessages m_messages;

private:
    ScopedEnv m_programDir;
    ScopedEnv m_portMap;
};

// The simulated device, started, with COM3 and USB leading to it.
class SimFixture : public TsiFixture
{
protected:
    explicit SimFixture(devsim::Options options = {}) : m_sim(std::move(options)) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_sim.start());
        m_com3 = std::make_unique<devsim::ScopedPort>("COM3", m_sim.slavePath());
        m_usb = std::make_unique<devsim::ScopedPort>("USB", m_sim.slavePath());
    }

    // The device's records in the device's byte order, as the link carries them.
    records::SystemInfo deviceSystem() const
    {
        const devsim::SystemRecord r = m_sim.systemRecord();
        records::SystemInfo out;
        std::copy(r.begin(), r.end(), out.begin());
        return out;
    }
    records::MachineInfo deviceMachine() const
    {
        const devsim::MachineRecord r = m_sim.machineRecord();
        records::MachineInfo out;
        std::copy(r.begin(), r.end(), out.begin());
        return out;
    }
    // The requests the device received, in order: "Begin", "Query 8201", "SendData 8204"...
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        for (const auto& c : m_sim.commands()) {
            std::string r = c.kindName();
            if (r != "Begin") r += " " + std::to_string(c.code);
            out.push_back(r);
        }
        return out;
    }

    devsim::Simulator m_sim;

private:
    std::unique_ptr<devsim::ScopedPort> m_com3, m_usb;
};

} // namespace tellan::test
