// End to end on a real pseudo-terminal: the port map, termios and the kernel's buffers between
// the message layer and the simulated device.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/frame.h"
#include "platform/stringpath.h"
#include "support/temp_dir.h"

using namespace tellan;
namespace proto = tellan::link::proto;

class Terminal : public test::DevsimTest
{
protected:
    Terminal() : DevsimTest(test::Line::Terminal) {}
};

TEST_F(Terminal, EveryKindOfExchange)
{
    EXPECT_EQ(port->OpenedPath(), sim.slavePath());
    EXPECT_TRUE(link->BeginCommunication(port.get(), L"micropro.pfn", nullptr, 9));
    EXPECT_EQ(sim.programFileName(), "micropro.pfn");
    EXPECT_TRUE(writeParam(844, 0x1234));
    EXPECT_EQ(readParam(844), 0x1234);
    unsigned short reply = 0;
    const unsigned char junk[3] = {1, 2, 3};
    EXPECT_FALSE(link->SendData(port.get(), 0x2777, junk, 3, &reply));
    EXPECT_EQ(reply, proto::kReplyUnknown);
    unsigned char sys[200];
    EXPECT_EQ(link->QueryData(port.get(), 8201, sys, 200), 200);

    // A stream, and its stop message.
    startStream({13, 30}, 500);
    int samples = 0;
    DravoMessage m;
    const auto t0 = test::SteadyClock::now();
    while (samples < 100 && test::elapsedMs(t0) < 5000)
        if (link->GetMessageW(port.get(), &m) && m.bytes[5] == proto::kRealTime) ++samples;
    EXPECT_EQ(samples, 100);
    EXPECT_TRUE(link->TestEnd(port.get()));
    ASSERT_TRUE(sync());
    bool stopped = false;
    while (link->GetStats().queued > 0 && link->GetMessageW(port.get(), &m)) stopped |= m.bytes[5] == proto::kStop;
    EXPECT_TRUE(stopped);

    // A program of a few chunks.
    const test::TempDir tmp;
    const std::filesystem::path& dir = tmp.path();
    std::vector<char> image(256 * 3 + 17);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7);
    std::ofstream(dir / "MICROPRO.PFN", std::ios::binary).write(image.data(), std::streamsize(image.size()));
    EXPECT_TRUE(link->TransmitProgram(port.get(), (dir / "MICROPRO.PFN").wstring().c_str(), nullptr, 9));
    EXPECT_EQ(sim.programImage().size(), image.size());

    // Closed, the calls fail at once; opened again by the same objects, they work.
    port->CloseDevice();
    EXPECT_EQ(readParam(844), -1);
    ASSERT_TRUE(reopen());
    EXPECT_EQ(readParam(844), 0x1234);
}

TEST_F(Terminal, PacedLikeASerialLine)
{
    sim.setBytesPerSecond(960);
    sim.setTestPattern(true);
    const auto t0 = test::SteadyClock::now();
    EXPECT_EQ(readParam(0x801), 250);   // 17 bytes at 960 a second
    startStream({13}, 250);
    EXPECT_EQ(readParam(0x801), 250);   // ahead of the samples the line cannot carry
    EXPECT_LT(test::elapsedMs(t0), 1000);
}
