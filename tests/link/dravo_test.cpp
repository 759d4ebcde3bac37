// Every message-layer operation against the simulated device on an in-process channel.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/frame.h"
#include "platform/stringpath.h"
#include "support/temp_dir.h"

using namespace tellan;
using tellan::test::Ms;
namespace proto = tellan::link::proto;

namespace {

// Collects real-time samples until `n` have come (or a second has passed).
std::vector<std::pair<unsigned short, short>> samples(CDravo& link, CDevice* port, std::size_t n)
{
    std::vector<std::pair<unsigned short, short>> out;
    const auto t0 = test::SteadyClock::now();
    // The limit is 3000 ms, and fewer than n samples may come back, so callers check the size
    // before indexing.
    while (out.size() < n && test::elapsedMs(t0) < 3000) {
        DravoMessage m;
        // Byte 5 is 0xFE for a sample. Other messages read here are discarded, so a stop message
        // arriving meanwhile is lost to the test.
        if (!link.GetMessageW(port, &m) || m.bytes[5] != 0xFE) continue;
        unsigned short code = 0;
        const short v = CDravo::GetRT(&m, &code);
        out.emplace_back(code, v);
    }
    return out;
}

// The next message that is not a real-time sample.
bool nextOther(CDravo& link, CDevice* port, DravoMessage& m, int waitMs = 1000)
{
    const auto t0 = test::SteadyClock::now();
    // Samples met on the way are thrown away. The clock is read between calls, so the total may
    // exceed waitMs by one short wait of GetMessageW.
    while (test::elapsedMs(t0) < waitMs)
        if (link.GetMessageW(port, &m) && m.bytes[5] != 0xFE) return true;
    return false;
}

} // namespace

using Dravo = test::DevsimTest;

TEST_F(Dravo, SetTimeoutReturnsThePreviousValue)
{
    // A link of its own, so the default is seen whatever the fixture has set on the shared one.
    CDravo fresh;
    EXPECT_EQ(fresh.SetTimeout(2000), CDravo::kDefaultTimeout);
    EXPECT_EQ(fresh.SetTimeout(500), 2000u);
}

TEST_F(Dravo, BeginCommunicationNamesTheProgramFile)
{
    EXPECT_TRUE(link->BeginCommunication(port.get(), L"micropro.pfn", nullptr, 9));
    EXPECT_EQ(sim.programFileName(), "micropro.pfn");
    EXPECT_EQ(sim.beginMode(), 9);
    // The same name in capitals and a negative mode: both must reach the device unchanged.
    EXPECT_TRUE(link->BeginCommunication(port.get(), L"MICROPRO.PFN", nullptr, -1));
    EXPECT_EQ(sim.programFileName(), "MICROPRO.PFN");
    EXPECT_EQ(sim.beginMode(), -1);
    const auto log = sim.commands();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_STREQ(log[0].kindName(), "Begin");
}

TEST_F(Dravo, ParameterWriteAndReadHighByteFirst)
{
    // Starts at a value other than 0, so the check below proves that the call stored the reply.
    unsigned short reply = 77;
    const unsigned short word = 0x1234;
    EXPECT_TRUE(link->SendDataW(port.get(), 844, &word, 1, &reply));
    EXPECT_EQ(reply, 0);
    EXPECT_EQ(sim.param(844), 0x1234);
    unsigned char b[2] = {};
    EXPECT_EQ(link->QueryData(port.get(), 844, b, 2), 2);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x34);
    // The largest word must read as 65535 and not as -1, which is what readParam gives on failure.
    sim.setParam(2131, 0xFFFF);
    EXPECT_EQ(readParam(2131), 65535);

    const auto log = sim.commands();
    // One write and two queries. setParam acts on the simulator directly and leaves no entry,
    // neither here nor in paramWrites.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].isParamWrite);
    EXPECT_EQ(log[0].paramCode, 844);
    EXPECT_EQ(log[0].paramValue, 0x1234);
    EXPECT_EQ(log[0].payload, (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_FALSE(log[1].isParamWrite);
    EXPECT_STREQ(log[1].kindName(), "Query");
    EXPECT_EQ(sim.paramWrites(), (std::vector<devsim::ParamWrite>{{844, 0x1234}}));
    sim.clearCommands();
    EXPECT_TRUE(sim.commands().empty());
}

TEST_F(Dravo, RefusedAndInvalidCallsSayWhy)
{
    unsigned short reply = 0;
    const unsigned char junk[3] = {1, 2, 3};
    EXPECT_FALSE(link->SendData(port.get(), 0x2777, junk, 3, &reply));
    EXPECT_EQ(reply, proto::kReplyUnknown);
    EXPECT_FALSE(link->SendData(port.get(), 0x801, junk, 3, &reply));   // a parameter is one word
    EXPECT_EQ(reply, proto::kReplyBadLength);
    unsigned char b[4];
    EXPECT_EQ(link->QueryData(port.get(), 0x801, b, 3), -1);            // answered with a NAK
    EXPECT_EQ(link->QueryData(port.get(), 0x801, nullptr, 2), -1);
    EXPECT_FALSE(link->SendData(port.get(), 0x801, nullptr, 2, &reply));
    EXPECT_EQ(reply, proto::kReplyBadCall);
    EXPECT_FALSE(link->SendData(port.get(), 0x801, junk, -1, &reply));
    // One byte more than a frame may carry.
    std::vector<unsigned char> big(proto::kMaxPayload + 1);
    EXPECT_FALSE(link->SendData(port.get(), 0x2003, big.data(), int(big.size()), &reply));
    EXPECT_EQ(reply, proto::kReplyBadCall);
    // Without a port the reply is the same as for a closed one.
    EXPECT_FALSE(link->SendDataW(nullptr, 0x801, nullptr, 0, &reply));
    EXPECT_EQ(reply, proto::kReplyLinkDown);
    // A lone 0x20 is the closing mark of a signal list, so this is a valid empty list; it also
    // shows that the reply pointer may be null.
    EXPECT_TRUE(link->SendData(port.get(), 0x2003, reinterpret_cast<const unsigned char*>("\x20"), 1, nullptr));
}

TEST_F(Dravo, ModesControlsAndTests)
{
    EXPECT_TRUE(link->ModeChange(port.get(), 0, 0));
    EXPECT_EQ(sim.mode(), 0);
    EXPECT_EQ(sim.subMode(), 0);
    EXPECT_TRUE(link->ModeChange(port.get(), 5, 0));
    EXPECT_EQ(sim.mode(), 5);
    EXPECT_TRUE(link->OpenCtrl(port.get(), 17));
    EXPECT_TRUE(sim.controlOn(17));
    EXPECT_TRUE(link->CloseCtrl(port.get(), 17));
    EXPECT_FALSE(sim.controlOn(17));
    EXPECT_TRUE(link->ExecuteTest(port.get(), 3));
    EXPECT_EQ(sim.runningTest(), std::optional<std::uint16_t>(3));
    EXPECT_TRUE(link->TestEnd(port.get()));
    EXPECT_FALSE(sim.runningTest().has_value());
    DravoMessage m;
    ASSERT_TRUE(nextOther(*link, port.get(), m));
    EXPECT_EQ(m.bytes[5], 0x71);
    EXPECT_EQ(CDravo::GetField(&m, 0), 3u);
    // Ending again: accepted, and no second stop message.
    EXPECT_TRUE(link->TestEnd(port.get()));
    ASSERT_TRUE(sync());
    EXPECT_EQ(link->GetStats().queued, 0u);
}

TEST_F(Dravo, EnabledSignalListAndItsStream)
{
    // Signal codes 0 and 13, closed by 0x20, which is 32.
    const unsigned char list[] = {0x00, 0x0D, 0x20};
    EXPECT_TRUE(link->ModeChange(port.get(), 2, 2));
    unsigned short reply = 1;
    EXPECT_TRUE(link->SendData(port.get(), 0x2003, list, 3, &reply));
    EXPECT_EQ(sim.enabledSignals(), (std::vector<std::uint8_t>{0, 13}));
    const unsigned char open[] = {0x00, 0x0D};   // not closed by 32
    EXPECT_FALSE(link->SendData(port.get(), 0x2003, open, 2, &reply));
    EXPECT_EQ(reply, proto::kReplyBadLength);
    // Closed properly, but 40 is no accepted signal code: the reply blames the value, not the
    // length.
    const unsigned char high[] = {40, 0x20};
    EXPECT_FALSE(link->SendData(port.get(), 0x2003, high, 2, &reply));
    EXPECT_EQ(reply, proto::kReplyBadValue);

    // A list alone starts nothing; samples begin once ExecuteTest has been sent.
    EXPECT_FALSE(sim.streaming());
    EXPECT_TRUE(writeParam(0x801, 200));
    EXPECT_TRUE(link->ExecuteTest(port.get(), 0));
    EXPECT_TRUE(sim.streaming());
    const auto got = samples(*link, port.get(), 40);
    ASSERT_EQ(got.size(), 40u);
    // Samples come in turn in the order of the list, so even places hold signal 0 and odd places
    // signal 13.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, i % 2 == 0 ? 0 : 13) << i;
    for (std::size_t i = 1; i < got.size(); i += 2) {
        EXPECT_GT(got[i].second, 1500);   // O2 in 0.01 %: about 20.9 % inspired, above 15 % expired
        EXPECT_LE(got[i].second, 2095);
    }

    // A mode change empties the signal list and stops the stream, so the list has to be sent again
    // after it.
    EXPECT_TRUE(link->ModeChange(port.get(), 2, 0));
    EXPECT_TRUE(sim.enabledSignals().empty());
    EXPECT_FALSE(sim.streaming());
}

TEST_F(Dravo, StreamRateFollowsTheTimerRate)
{
    startStream({13}, 500);
    samples(*link, port.get(), 1);   // the stream has begun
    drain();
    const auto t0 = test::SteadyClock::now();
    const auto got = samples(*link, port.get(), 250);
    const double seconds = double(test::elapsedMs(t0)) / 1000;
    ASSERT_EQ(got.size(), 250u);
    EXPECT_GT(seconds, 0.3);    // 250 samples at 500 per second take half a second
    EXPECT_LT(seconds, 3.0);    // at the default 250 per second they would take 1 s: loose for loaded CI
}

TEST_F(Dravo, GainsAndBaseLineShapeTheSamples)
{
    // Ambient pressure (code 3) stays within 10132 +- 3: easy to follow through gains and base line.
    startStream({3}, 1000);
    auto mean = [&] {
        // Reads 100 samples and ignores them, about 0.1 s at this rate, so the mean covers values
        // made after the latest setting.
        samples(*link, port.get(), 100);   // those on their way before a change
        const auto got = samples(*link, port.get(), 100);
        double sum = 0;
        for (auto& s : got) sum += s.second;
        // With no samples the result is 0, which fails the comparisons instead of dividing by
        // zero.
        return got.empty() ? 0.0 : sum / double(got.size());
    };
    EXPECT_NEAR(mean(), 10132, 4);
    // Each signal has a block of 64 parameters, so these three are 203, 204 and 205. Both gains at
    // 500 halve the sample once, not twice.
    ASSERT_TRUE(writeParam(3 * 64 + 11, 500));
    ASSERT_TRUE(writeParam(3 * 64 + 12, 500));
    // Sent as the word 65436, which the device takes as -100.
    ASSERT_TRUE(writeParam(3 * 64 + 13, std::uint16_t(-100)));
    // 10132 / 2 - 100 = 4966.
    EXPECT_NEAR(mean(), 10132 / 2 - 100, 3);
    ASSERT_TRUE(link->ModeChange(port.get(), 0, 0));   // raw: no gains
    EXPECT_NEAR(mean(), 10132, 4);
    // Back in sub-mode 1 the same result returns without new writes, so the mode change kept the
    // gains and the base line.
    ASSERT_TRUE(link->ModeChange(port.get(), 0, 1));
    EXPECT_NEAR(mean(), 10132 / 2 - 100, 3);
}

TEST_F(Dravo, FlowIsSmoothAndPlausible)
{
    startStream({30, 13}, 1000);
    const auto got = samples(*link, port.get(), 600);
    ASSERT_EQ(got.size(), 600u);
    short prev = 0;
    // Two signals alternate, so each step takes one pair: flow at i and signal 13 at i + 1.
    for (std::size_t i = 0; i < got.size(); i += 2) {
        EXPECT_EQ(got[i].first, 30);
        EXPECT_EQ(got[i + 1].first, 13);
        EXPECT_GE(got[i].second, -500);   // mL/s of quiet breathing
        EXPECT_LE(got[i].second, 340);
        // The first flow sample has no predecessor to compare with.
        if (i > 0) {
            EXPECT_LT(std::abs(got[i].second - prev), 20) << i;
        }
        prev = got[i].second;
    }
}

TEST_F(Dravo, DeviceEndedTestSendsTheStopMessage)
{
    startStream({13}, 100);
    // Ends the test from the device's side, with no TestEnd command from the host.
    sim.endTest();
    DravoMessage m;
    // Samples sent before the end may still be queued ahead of the stop message; nextOther skips
    // them.
    ASSERT_TRUE(nextOther(*link, port.get(), m));
    EXPECT_EQ(m.bytes[5], 0x71);
    EXPECT_EQ(m.bytes[4], 0xF0);
    EXPECT_FALSE(sim.streaming());
}

TEST_F(Dravo, InjectedMessagesAndTheirFields)
{
    sim.sendRealTime(31, -1);
    sim.sendErrorReply(90, 12304);
    DravoMessage m;
    ASSERT_TRUE(link->GetMessageW(port.get(), &m));
    EXPECT_EQ(m[5], 0xFE);
    unsigned short code = 0;
    EXPECT_EQ(CDravo::GetRT(&m, &code), -1);
    EXPECT_EQ(code, 31);
    EXPECT_EQ(CDravo::GetField(&m, 0), (31ul << 16) | 0xFFFFul);
    ASSERT_TRUE(link->GetMessageW(port.get(), &m));
    EXPECT_EQ(m.bytes[4], 0xFC);
    EXPECT_EQ(m.bytes[5], 0x7E);
    EXPECT_EQ(CDravo::GetField(&m, 0) & 0xFFFF, 90u);
    EXPECT_EQ(CDravo::GetField(&m, 1), 12304u);
    EXPECT_EQ(CDravo::GetField(&m, 2), 0u);
    EXPECT_EQ(CDravo::GetField(&m, -1), 0u);
    EXPECT_EQ(CDravo::GetField(nullptr, 0), 0u);
    EXPECT_EQ(CDravo::GetRT(nullptr, &code), 0);
    // Nothing more: GetMessageW waits only briefly, never a call's time-out (made long here so
    // that the bound can leave room for a loaded machine).
    link->SetTimeout(5000);
    const auto t0 = test::SteadyClock::now();
    EXPECT_FALSE(link->GetMessageW(port.get(), &m));
    EXPECT_LT(test::elapsedMs(t0), 1000);
}

TEST_F(Dravo, VersionQueryAnsweredOrNot)
{
    unsigned char b[2];
    ASSERT_EQ(link->QueryData(port.get(), 2129, b, 2), 2);
    EXPECT_EQ(b[0] * 256 + b[1], 120);
    sim.setConnectorVersion(std::nullopt);
    link->SetTimeout(200);
    const auto t0 = test::SteadyClock::now();
    EXPECT_EQ(link->QueryData(port.get(), 2129, b, 2), -1);
    EXPECT_GE(test::elapsedMs(t0), 190);
    EXPECT_LT(test::elapsedMs(t0), 900);   // its own time-out, short of the default one
    EXPECT_EQ(readParam(0x801), 250);   // the next call is not confused by the silence
}

TEST_F(Dravo, DateAndTimeMessage)
{
    const char* text = "07/11/2025 14:03:59";
    unsigned short reply = 1;
    // The 19 characters are sent without the terminating zero.
    EXPECT_TRUE(link->SendData(port.get(), 8204, reinterpret_cast<const unsigned char*>(text), 19, &reply));
    EXPECT_EQ(reply, 0);
    EXPECT_EQ(sim.lastDateTime(), text);
    // Right length and layout, but February has no day 31: the value is refused and the earlier
    // date stays.
    const char* bad = "31/02/2025 14:03:59";
    EXPECT_FALSE(link->SendData(port.get(), 8204, reinterpret_cast<const unsigned char*>(bad), 19, &reply));
    EXPECT_EQ(reply, proto::kReplyBadValue);
    EXPECT_EQ(sim.lastDateTime(), text);
}

TEST_F(Dravo, HardResetDropsTheVolatileState)
{
    startStream({13, 12}, 250);
    ASSERT_TRUE(link->OpenCtrl(port.get(), 1));
    ASSERT_TRUE(writeParam(2079, 300));
    EXPECT_TRUE(link->HardReset(port.get()));
    EXPECT_FALSE(sim.runningTest().has_value());
    EXPECT_TRUE(sim.enabledSignals().empty());
    EXPECT_FALSE(sim.controlOn(1));
    EXPECT_EQ(sim.param(2079), 300);   // parameters are kept
    // Read over the link as well, which shows that commands work again right after the reset.
    EXPECT_EQ(readParam(2079), 300);
}

TEST_F(Dravo, TransmitProgramVerifiesEveryByte)
{
    const test::TempDir tmp;   // removed whatever the outcome: nothing left for a later run
    const std::filesystem::path& dir = tmp.path();
    std::vector<char> image(256 * 7 + 101);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = char(i * 131 + 7);
    std::ofstream(dir / "MICROPRO.PFN", std::ios::binary).write(image.data(), std::streamsize(image.size()));

    CStringPath::SetProgramDir(dir.wstring());
    EXPECT_TRUE(link->TransmitProgram(port.get(), L"MICROPRO.PFN", nullptr, 9));
    CStringPath::SetProgramDir(L"");
    const auto got = sim.programImage();
    EXPECT_EQ(std::vector<char>(got.begin(), got.end()), image);
    const auto log = sim.commands();
    ASSERT_EQ(log.size(), 1u + 8u + 1u);
    EXPECT_STREQ(log.front().kindName(), "ProgramBegin");
    EXPECT_STREQ(log.back().kindName(), "ProgramEnd");

    // An absolute path works too, and a symbolic link to the file; a missing file sends nothing.
    sim.clearCommands();
    EXPECT_TRUE(link->TransmitProgram(port.get(), (dir / "MICROPRO.PFN").wstring().c_str(), nullptr, 9));
    std::filesystem::create_symlink(dir / "MICROPRO.PFN", dir / "linked.pfn");
    EXPECT_TRUE(link->TransmitProgram(port.get(), (dir / "linked.pfn").wstring().c_str(), nullptr, 9));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(link->TransmitProgram(port.get(), (dir / "absent.pfn").wstring().c_str(), nullptr, 9));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("absent.pfn"), std::string::npos);
    EXPECT_EQ(sim.commands().size(), 20u);
}

TEST_F(Dravo, TransmitProgramRefusesWhatIsNoRegularFileAtOnce)
{
    // A FIFO nobody writes to, an endless device, a directory: refused at once, nothing sent.
    const test::TempDir tmp;
    const std::filesystem::path& dir = tmp.path();
    ASSERT_EQ(::mkfifo((dir / "fifo.pfn").c_str(), 0600), 0);
    for (const std::filesystem::path& p : {dir / "fifo.pfn", std::filesystem::path("/dev/zero"), dir}) {
        const auto t0 = test::SteadyClock::now();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(link->TransmitProgram(port.get(), p.wstring().c_str(), nullptr, 9)) << p;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
        EXPECT_LT(test::elapsedMs(t0), 2000) << p;   // a blocking open or an endless read never ends
    }
    EXPECT_TRUE(sim.commands().empty());
}

TEST_F(Dravo, ClosedPortFailsEveryCallAtOnce)
{
    ASSERT_TRUE(writeParam(0x801, 300));
    link->SetTimeout(5000);   // a call that waited for an answer would stand out on a loaded machine
    port->CloseDevice();
    const auto t0 = test::SteadyClock::now();
    unsigned short reply = 0;
    const unsigned short w = 1;
    EXPECT_FALSE(link->SendDataW(port.get(), 0x801, &w, 1, &reply));
    EXPECT_EQ(reply, proto::kReplyLinkDown);
    unsigned char b[2];
    EXPECT_EQ(link->QueryData(port.get(), 0x801, b, 2), -1);
    EXPECT_FALSE(link->ModeChange(port.get(), 0, 1));
    EXPECT_FALSE(link->BeginCommunication(port.get(), L"micropro.pfn", nullptr, 9));
    EXPECT_LT(test::elapsedMs(t0), 2000);   // well under one time-out: nothing waited for an answer
    DravoMessage m;
    EXPECT_FALSE(link->GetMessageW(port.get(), &m));
    EXPECT_LT(test::elapsedMs(t0), 3000);
    // Opened again, the same objects work.
    ASSERT_TRUE(reopen());
    EXPECT_EQ(readParam(0x801), 300);
}

TEST_F(Dravo, DestroyingThePortBeforeTheLinkIsSafe)
{
    ASSERT_TRUE(writeParam(0x801, 300));
    startStream({13}, 1000);
    ASSERT_EQ(samples(*link, port.get(), 5).size(), 5u);   // the receiver is busy
    port.reset();    // the system information dialog's order: port first, then the message layer
    link.reset();
}

TEST_F(Dravo, ClosingOnAQuietLineDoesNotWaitOutTheReceiversIdleTime)
{
    // The receiver waits for bytes up to its idle time (500 ms); destroying the link wakes it.
    long slowest = 0;
    for (int i = 0; i < 5; ++i) {
        link = std::make_unique<CDravo>();
        ASSERT_TRUE(writeParam(0x801, 300));   // the receiver runs; the line is quiet now
        const auto t0 = test::SteadyClock::now();
        link.reset();
        slowest = std::max<long>(slowest, long(test::elapsedMs(t0)));
    }
    EXPECT_LT(slowest, 400) << "a close waited for the receiver's idle time";
    link = std::make_unique<CDravo>();
}

TEST_F(Dravo, StatsCountCommandsAndFailures)
{
    ASSERT_TRUE(writeParam(0x801, 300));
    // The refused query counts both as a command and as a failure, hence 2 and 1 below.
    EXPECT_EQ(readParam(0x2777), -1);
    const DravoStats s = link->GetStats();
    EXPECT_EQ(s.commands, 2u);
    EXPECT_EQ(s.failures, 1u);
    EXPECT_EQ(link->GetDroppedCount(), 0u);
}
