// A device object's link to the simulated device on COM3.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/devsim_fixture.h"
#include "link/frame.h"
#include "platform/msgservice.h"
#include "test_device.h"

namespace tellan::test {

using devsim::ParamWrite;
using Writes = std::vector<ParamWrite>;

inline HWND fakeWindow(std::uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}

class LinkFixture : public CoreFixture
{
protected:
    LinkFixture() { seedPrivate(); }

    void SetUp() override { ASSERT_TRUE(m_devsim.ok()); }

    // Opens the device on COM3 and forgets what the opening sent.
    void open(TestDevice& device)
    {
        ASSERT_TRUE(device.OpenCommunicationPort(fakeWindow(0x100), 3));
        m_sim.clearCommands();
    }

    // Parameter writes since the last clear; a retransmitted request is logged once.
    Writes writes() const { return m_sim.paramWrites(); }
    std::vector<std::uint8_t> kinds() const
    {
        std::vector<std::uint8_t> out;
        for (const auto& c : m_sim.commands()) out.push_back(c.kind);
        return out;
    }

    DevsimTerminal m_devsim{"COM3"};   // the device object opens COM3 itself
    devsim::Simulator& m_sim = m_devsim.sim;
    ScriptedMessages m_messages;
};

inline std::string describe(const Writes& w)
{
    std::string s;
    for (const auto& p : w) s += std::to_string(p.code) + "=" + std::to_string(p.value) + " ";
    return s;
}

} // namespace tellan::test
