// The simulated device on either line, with its port and message layer.
#include "support/devsim_fixture.h"

#include <cstdlib>
#include <vector>

namespace tellan::test {

void isolatePortMap()
{
    ::setenv("TELLAN_PORTMAP", "/nonexistent/tellan-test-Ports.ini", 1);
}

DevsimLink::DevsimLink(Line line, devsim::Options options) : sim(std::move(options)), m_line(line) {}

DevsimLink::~DevsimLink()
{
    close();
}

bool DevsimLink::open()
{
    isolatePortMap();
    port = std::make_unique<CDevRS232>();
    link = std::make_unique<CDravo>();
    link->DeviceProgram(port.get(), 9600);
    if (m_line == Line::Terminal) {
        // The terminal has a path to map once the simulator has started, and the map must stand
        // before reopen() opens port 3.
        if (!sim.start()) return false;
        m_map = std::make_unique<devsim::ScopedPort>("COM3", sim.slavePath());
    }
    if (!reopen()) return false;
    link->SetTimeout(1000);
    return true;
}

bool DevsimLink::reopen()
{
    if (!port) return false;
    if (m_line == Line::Terminal) return static_cast<CRS232Type*>(port.get())->OpenDevice(3, 3, 8192, 8192);
    return port->AttachChannel(sim.connect());
}

// Can run twice, from a fixture's TearDown() and then from the destructor; resetting an empty
// pointer does nothing. Afterwards reopen() returns false, as there is no port.
void DevsimLink::close()
{
    link.reset();
    port.reset();
    sim.stop();
    m_map.reset();
}

bool DevsimLink::writeParam(unsigned short code, unsigned short value)
{
    unsigned short reply = 0;
    return link->SendDataW(port.get(), code, &value, 1, &reply);
}

int DevsimLink::readParam(unsigned short code)
{
    unsigned char b[2] = {};
    if (link->QueryData(port.get(), code, b, 2) == -1) return -1;
    // High byte first: the bytes 0 and 250 give 250. The result lies between 0 and 65535, so -1
    // stays free for a failed query.
    return b[0] * 256 + b[1];
}

bool DevsimLink::startStream(std::initializer_list<unsigned char> signals, unsigned short rate)
{
    std::vector<unsigned char> list(signals);
    // The list is sent with 32 as its last byte: signals {1, 2} go out as 1, 2, 32.
    list.push_back(32);
    unsigned short reply = 0;
    // The first step that fails ends the chain, so the test is not started on a device that
    // refused its rate, mode or signals.
    return writeParam(0x801, rate) && link->ModeChange(port.get(), 2, 2) &&
           link->SendData(port.get(), 0x2003, list.data(), int(list.size()), &reply) && link->ExecuteTest(port.get(), 0);
}

bool DevsimLink::sync()
{
    return readParam(0x801) != -1;
}

std::size_t DevsimLink::drain()
{
    std::size_t n = 0;
    DravoMessage m;
    while (link->GetStats().queued > 0 && link->GetMessageW(port.get(), &m)) ++n;
    return n;
}

DevsimTerminal::DevsimTerminal(const std::string& portName, devsim::Options options) : sim(std::move(options))
{
    isolatePortMap();
    m_ok = sim.start();
    // A constructor returns no result, so ok() tells whether this was reached. Declared after sim,
    // the map is destroyed before it.
    if (m_ok) m_map = std::make_unique<devsim::ScopedPort>(portName, sim.slavePath());
}

} // namespace tellan::test
