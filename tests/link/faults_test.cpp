// Each named fault of the simulated device, and what the link makes of it (in-process channel).
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/frame.h"

using namespace tellan;
using tellan::devsim::Faults;
using tellan::test::Ms;

namespace {

Faults fault(const char* text)
{
    Faults f;
    std::string error;
    EXPECT_TRUE(devsim::parseFault(text, f, &error)) << error;
    return f;
}

} // namespace

// Waits for `done` (polled each millisecond) at most `ms`; true when it came.
template <class Pred>
bool waitUntil(Pred done, int ms = 5000)
{
    const auto t0 = test::SteadyClock::now();
    while (!done()) {
        if (test::elapsedMs(t0) > ms) return false;
        std::this_thread::sleep_for(Ms(1));
    }
    return true;
}

class FaultyLink : public test::DevsimTest
{
protected:
    // n writes and reads of distinct values: every answer must be the right one.
    void writeAndReadBack(int n)
    {
        for (int i = 0; i < n; ++i) {
            const auto code = std::uint16_t(0x820 + i % 8);
            const auto value = std::uint16_t(1000 + i);
            ASSERT_TRUE(writeParam(code, value)) << i;
            ASSERT_EQ(readParam(code), value) << i;
        }
    }

    // Every command was executed exactly once, whatever the retries.
    void expectLoggedOnce(std::size_t n)
    {
        EXPECT_EQ(sim.commands().size(), n);
    }
};

TEST_F(FaultyLink, DroppedBytesCostARetryNotAnAnswer)
{
    sim.setFaults(fault("drop=40"));
    writeAndReadBack(30);
    expectLoggedOnce(60);
    EXPECT_GT(link->GetStats().retransmissions, 0u);
    EXPECT_GT(sim.stats().retransmissions, 0u);
}

TEST_F(FaultyLink, CorruptedBytesAreNeverTakenForAnswers)
{
    sim.setFaults(fault("corrupt=61"));
    writeAndReadBack(30);
    expectLoggedOnce(60);
    EXPECT_GT(link->GetStats().badFrames, 0u);
}

TEST_F(FaultyLink, DelayedBytesInsideFrames)
{
    sim.setFaults(fault("delay=7:20"));
    writeAndReadBack(10);
    expectLoggedOnce(20);
}

TEST_F(FaultyLink, SilentDeviceFailsWithinTheTimeout)
{
    link->SetTimeout(300);
    sim.setFaults(fault("silent"));
    const auto t0 = test::SteadyClock::now();
    unsigned short reply = 0;
    const unsigned short w = 5;
    EXPECT_FALSE(link->SendDataW(port.get(), 0x801, &w, 1, &reply));
    EXPECT_EQ(reply, link::proto::kReplyNoAnswer);
    EXPECT_GE(test::elapsedMs(t0), 290);
    EXPECT_LT(test::elapsedMs(t0), 300 + 600);   // room for a loaded two-core machine
    EXPECT_EQ(sim.param(0x801), 5);          // executed once ...
    EXPECT_EQ(sim.commands().size(), 1u);    // ... and logged once, although sent several times
    EXPECT_GT(sim.stats().retransmissions, 0u);
    sim.clearFaults();
    EXPECT_EQ(readParam(0x801), 5);
}

TEST_F(FaultyLink, LateAnswersWithinTheTimeout)
{
    // Later than the retry interval (250 ms): the retransmission's answer comes after the call's.
    sim.setFaults(fault("late=400"));
    writeAndReadBack(2);
    expectLoggedOnce(4);
    sim.clearFaults();
    ASSERT_TRUE(sync());   // its answer comes behind the late ones
    EXPECT_GT(link->GetStats().staleAnswers, 0u);
    EXPECT_GT(link->GetStats().retransmissions, 0u);
}

TEST_F(FaultyLink, AnswersTooLateAreNotTakenForTheNextCommand)
{
    sim.setParam(0x820, 111);
    sim.setParam(0x821, 222);
    link->SetTimeout(200);
    sim.setFaults(fault("late=400"));
    EXPECT_EQ(readParam(0x820), -1);
    sim.clearFaults();
    // The late answers (111) arrive while this query waits: none is taken for its own (222).
    link->SetTimeout(1500);
    EXPECT_EQ(readParam(0x821), 222);
    EXPECT_EQ(readParam(0x820), 111);
    EXPECT_GT(link->GetStats().staleAnswers, 0u);
}

TEST_F(FaultyLink, DuplicateAnswersAreDropped)
{
    sim.setFaults(fault("twice"));
    writeAndReadBack(20);
    expectLoggedOnce(40);
    ASSERT_TRUE(sync());   // behind the second copy of the last answer
    EXPECT_GE(link->GetStats().staleAnswers, 40u);
}

TEST_F(FaultyLink, ErrorRepliesGoToTheQueue)
{
    sim.setFaults(fault("errors=77"));
    writeAndReadBack(3);
    sim.clearFaults();
    ASSERT_TRUE(sync());
    int errors = 0;
    DravoMessage m;
    while (link->GetStats().queued > 0 && link->GetMessageW(port.get(), &m)) {
        ASSERT_EQ(m.bytes[4], 0xFC);
        ASSERT_EQ(m.bytes[5], 0x7E);
        EXPECT_EQ(CDravo::GetField(&m, 0), 77u);
        ++errors;
    }
    EXPECT_EQ(errors, 6);
}

TEST_F(FaultyLink, GarbageBetweenFrames)
{
    sim.setFaults(fault("garbage=1"));
    startStream({13, 12}, 1000);
    writeAndReadBack(20);
    int n = 0;
    DravoMessage m;
    for (int i = 0; i < 1000 && n < 200; ++i)
        if (link->GetMessageW(port.get(), &m) && m.bytes[5] == 0xFE) ++n;
    EXPECT_EQ(n, 200);
    EXPECT_GT(link->GetStats().skippedBytes, 0u);
}

TEST_F(FaultyLink, LostRequestsAreSentAgain)
{
    sim.setFaults(fault("ignore=3"));
    writeAndReadBack(15);
    expectLoggedOnce(30);
    EXPECT_GE(sim.stats().ignored, 10u);
}

TEST_F(FaultyLink, FloodFillsTheQueueButNotBeyondItsBound)
{
    sim.setTestPattern(true);
    sim.setFaults(fault("flood"));
    startStream({1, 2, 12, 13}, 1000);
    // Nobody reads: the queue fills and drops the oldest samples.
    ASSERT_TRUE(waitUntil([&] { return link->GetDroppedCount() > 0; }));
    DravoStats s = link->GetStats();
    EXPECT_LE(s.queued, CDravo::kQueueCapacity);
    EXPECT_GT(s.droppedMessages, 0u);
    // Commands are still answered at once, behind a stream the link cannot carry: none waits
    // out its time-out (that fails the call), and on average each takes a quarter of it at most,
    // room enough for the flood's decoding on a loaded two-core machine under TSan.
    const auto t0 = test::SteadyClock::now();
    writeAndReadBack(10);
    EXPECT_LT(test::elapsedMs(t0), 10 * 2 * long(CDravo::kDefaultTimeout) / 4);
    // What is read comes in order: each signal's counter only ever moves forward.  The counter
    // is 16 bits wide, so "forward" is judged only across reads with no drop between them (a
    // reader held up on a loaded machine may lose more than half a wrap of samples).
    struct Seen { std::uint16_t value; std::uint64_t dropped; };
    std::map<unsigned short, Seen> last;
    for (int i = 0; i < 5000; ++i) {
        DravoMessage m;
        if (!link->GetMessageW(port.get(), &m) || m.bytes[5] != 0xFE) continue;
        const std::uint64_t dropped = link->GetDroppedCount();
        unsigned short code = 0;
        const auto v = std::uint16_t(CDravo::GetRT(&m, &code));
        if (auto it = last.find(code); it != last.end()) {
            const auto step = std::uint16_t(v - it->second.value);
            EXPECT_NE(step, 0) << code << ": " << v << " twice";
            if (dropped == it->second.dropped) {
                EXPECT_LT(step, 0x8000) << code << ": " << it->second.value << " then " << v;
            }
        }
        last[code] = {v, dropped};
    }
    EXPECT_EQ(last.size(), 4u);
}

TEST_F(FaultyLink, AFullQueueDropsSamplesBeforeOtherMessages)
{
    sim.setFaults(fault("flood"));
    startStream({13}, 1000);
    ASSERT_TRUE(waitUntil([&] { return link->GetDroppedCount() > 0; }));   // the queue is full
    sim.sendErrorReply(24, 8201);
    sim.endTest();   // the stop message comes behind it; the flood ends with it
    ASSERT_TRUE(sync());
    EXPECT_GT(link->GetDroppedCount(), 0u);
    bool error = false, stop = false;
    DravoMessage m;
    while (link->GetStats().queued > 0 && link->GetMessageW(port.get(), &m)) {
        if (m.bytes[4] == 0xFC && m.bytes[5] == 0x7E) {
            EXPECT_FALSE(stop);   // in the order they were sent
            error = CDravo::GetField(&m, 0) == 24;
        }
        if (m.bytes[5] == 0x71) stop = true;
    }
    EXPECT_TRUE(error);
    EXPECT_TRUE(stop);
}

TEST_F(FaultyLink, PacedLinkDropsSamplesItCannotCarry)
{
    sim.setBytesPerSecond(960);   // a 9600 baud line: about 56 samples a second
    sim.setTestPattern(true);
    const auto started = test::SteadyClock::now();
    startStream({13}, 250);
    // The stream runs until the line has had to drop samples (about half a second).
    ASSERT_TRUE(waitUntil([&] { return sim.stats().samplesDropped > 50; }, 20000));
    const devsim::Stats s = sim.stats();
    const double seconds = double(test::elapsedMs(started)) / 1000;
    EXPECT_GT(s.samplesDropped, 50u);
    // The pacing, whatever the load on the machine: no more than 960 bytes a second and a frame.
    EXPECT_LT(double(s.bytesSent), 960 * seconds + 100);
    // An answer still goes ahead of the waiting samples.
    const auto t0 = test::SteadyClock::now();
    EXPECT_EQ(readParam(0x801), 250);
    EXPECT_LT(test::elapsedMs(t0), 500);
}
