// The simulated device as a host sees it, on an in-process channel: frames by hand, the quiet
// rule for a frame cut short, answers ahead of the stream under every fault, connections.
#include <thread>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/frame.h"

using namespace tellan;
using tellan::test::Ms;
namespace proto = tellan::link::proto;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A host that speaks frames by hand on the device's channel.
class RawHost
{
public:
    explicit RawHost(std::shared_ptr<link::ByteChannel> ch) : m_ch(std::move(ch)) {}

    void send(std::uint8_t seq, std::uint8_t cls, proto::Request kind, std::uint16_t code, const Bytes& payload = {})
    {
        raw(link::encodeFrame({seq, cls, std::uint8_t(kind), code}, payload));
    }
    void raw(const Bytes& bytes) { ASSERT_EQ(m_ch->write(bytes.data(), bytes.size(), 1000), link::IoStatus::Ok); }

    // The next answer within `ms`, if any.
    bool answer(link::FrameHeader& h, Bytes& payload, int ms = 1000)
    {
        const auto t0 = test::SteadyClock::now();
        for (;;) {
            link::FrameView f;
            while (m_decoder.next(f)) {
                if (f.header.cls != proto::kClassAnswer) continue;
                h = f.header;
                payload.assign(f.payload().begin(), f.payload().end());
                return true;
            }
            const long long left = ms - test::elapsedMs(t0);
            if (left <= 0) return false;
            std::uint8_t buf[4096];
            std::size_t got = 0;
            const auto st = m_ch->read(buf, sizeof buf, got, int(left));
            if (st == link::IoStatus::Ok)
                m_decoder.feed(buf, got);
            else if (st != link::IoStatus::TimedOut)
                return false;
        }
    }

    std::uint16_t reply(std::uint8_t seq, std::uint8_t cls, proto::Request kind, std::uint16_t code, const Bytes& payload = {})
    {
        send(seq, cls, kind, code, payload);
        link::FrameHeader h;
        Bytes p;
        if (!answer(h, p) || p.size() < 2) return 0xFFFF;
        EXPECT_EQ(h.seq, seq);
        EXPECT_EQ(h.code, code);
        return link::getU16(p.data());
    }

    link::ByteChannel& channel() { return *m_ch; }

private:
    std::shared_ptr<link::ByteChannel> m_ch;
    link::FrameDecoder m_decoder;
};

} // namespace

TEST(DevsimServer, RetransmissionOnTheWireIsLoggedOnce)
{
    devsim::Simulator sim;
    RawHost host(sim.connect());
    const Bytes seven = {0x00, 0x07};
    EXPECT_EQ(host.reply(5, proto::kClassRequest, proto::Request::SendWords, 0x820, seven), 0);
    sim.setParam(0x820, 1);
    EXPECT_EQ(host.reply(5, proto::kClassRetry, proto::Request::SendWords, 0x820, seven), 0);
    EXPECT_EQ(sim.param(0x820), 1);
    EXPECT_EQ(sim.commands().size(), 1u);
    EXPECT_EQ(sim.stats().retransmissions, 1u);
    EXPECT_EQ(sim.stats().requests, 2u);
}

TEST(DevsimServer, UnansweredAndMalformedRequests)
{
    devsim::Simulator sim;
    RawHost host(sim.connect());
    sim.setConnectorVersion(std::nullopt);
    host.send(1, proto::kClassRequest, proto::Request::Query, 2129, {0, 2});
    // Answers come in order: the next request's answer proves the first one got none.
    EXPECT_EQ(host.reply(2, proto::kClassRequest, proto::Request(0x44), 0), proto::kReplyUnknown);
    ASSERT_EQ(sim.commands().size(), 2u);
    EXPECT_EQ(sim.commands()[0].reply, proto::kReplyNoAnswer);   // logged, not answered
    // Answers sent to the device are not requests: ignored, not logged.
    host.send(6, proto::kClassAnswer, proto::Request(proto::kAck), 0, {0, 0});
    // A damaged request is not executed; the next one is.
    Bytes bad = link::encodeFrame({7, proto::kClassRequest, std::uint8_t(proto::Request::OpenCtrl), 4}, {});
    bad.back() ^= 1;
    host.raw(bad);
    EXPECT_EQ(host.reply(8, proto::kClassRequest, proto::Request::OpenCtrl, 3), 0);
    EXPECT_FALSE(sim.controlOn(4));
    EXPECT_TRUE(sim.controlOn(3));
    EXPECT_EQ(sim.stats().badFrames, 1u);
    EXPECT_EQ(sim.commands().size(), 3u);
}

// The device side of the quiet rule: a header that promises more than comes must not hold back
// the requests behind it.
TEST(DevsimServer, FrameCutShortDoesNotHoldBackTheRequestsBehindIt)
{
    Bytes cut = link::encodeFrame({9, proto::kClassRequest, std::uint8_t(proto::Request::SendData), 0x2777}, Bytes(100, 1));
    cut.resize(proto::kHeaderSize + 6);   // promises 100 bytes, sends 6
    const Bytes request = link::encodeFrame({3, proto::kClassRequest, std::uint8_t(proto::Request::Query), 0x801}, Bytes{0, 2});
    struct Case
    {
        const char* name;
        std::vector<Bytes> parts;   // sent one after the other
        int pauseMs;                // between the parts
    };
    const std::vector<Case> cases = {
        {"cut frame and request at once", {[&] {
             Bytes b = cut;
             b.insert(b.end(), request.begin(), request.end());
             return b;
         }()},
         0},
        {"request 50 ms after the cut frame", {cut, request}, 50},
        {"two cut frames, then the request", {cut, cut, request}, 30},
    };
    for (const Case& c : cases) {
        devsim::Simulator sim;
        RawHost host(sim.connect());
        const auto t0 = test::SteadyClock::now();
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            if (i) std::this_thread::sleep_for(Ms(c.pauseMs));   // the quiet spell is what is tested
            host.raw(c.parts[i]);
        }
        link::FrameHeader h;
        Bytes p;
        ASSERT_TRUE(host.answer(h, p, 2000)) << c.name;
        EXPECT_EQ(h.seq, 3) << c.name;
        EXPECT_EQ(p, (Bytes{0, 0, 0, 250})) << c.name;
        EXPECT_LT(test::elapsedMs(t0), 1000) << c.name;
        EXPECT_GE(sim.stats().badFrames, 1u) << c.name;
    }
}

TEST(DevsimServer, AFrameSentInTwoPartsIsKept)
{
    // Half a request, a quiet spell, the other half: nothing whole follows the first half, so it
    // is kept, and the request is answered once complete.
    devsim::Simulator sim;
    RawHost host(sim.connect());
    const Bytes request = link::encodeFrame({4, proto::kClassRequest, std::uint8_t(proto::Request::Query), 0x801}, Bytes{0, 2});
    host.raw(Bytes(request.begin(), request.begin() + 7));
    link::FrameHeader h;
    Bytes p;
    EXPECT_FALSE(host.answer(h, p, 100));   // the quiet spell, five times the rule's 20 ms
    host.raw(Bytes(request.begin() + 7, request.end()));
    ASSERT_TRUE(host.answer(h, p));
    EXPECT_EQ(h.seq, 4);
    EXPECT_EQ(sim.stats().badFrames, 0u);
}

TEST(DevsimServer, AnswersGoAheadOfTheStreamUnderEveryFault)
{
    // A 5-signal stream at 250 per second beside a query and the end of the test: each answer
    // comes within a bound well under the time-out, and no sample follows the stop message.
    // The bounds are what each fault costs (retries every 250 ms, late answers) and half a
    // second of room for a loaded two-core machine (TSan included).
    struct Case
    {
        const char* fault;
        long long boundMs;
    };
    const std::vector<Case> cases = {
        {"none", 1000},      {"drop=40", 2000},   {"corrupt=61", 2000}, {"delay=7:20", 1500},
        {"late=100", 1300},  {"twice", 1000},     {"errors=77", 1000},  {"errordelay=50", 1000},
        {"garbage=1", 1000}, {"ignore=3", 2000},  {"flood", 1300},
    };
    for (const Case& c : cases) {
        test::DevsimLink dev;
        ASSERT_TRUE(dev.open());
        dev.link->SetTimeout(5000);
        dev.sim.setTestPattern(true);
        ASSERT_TRUE(dev.startStream({0, 3, 12, 13, 30}, 250)) << c.fault;
        devsim::Faults f;
        ASSERT_TRUE(devsim::parseFault(c.fault, f));
        dev.sim.setFaults(f);
        auto t0 = test::SteadyClock::now();
        EXPECT_EQ(dev.readParam(0x801), 250) << c.fault;
        EXPECT_LT(test::elapsedMs(t0), c.boundMs) << c.fault;
        t0 = test::SteadyClock::now();
        EXPECT_TRUE(dev.link->TestEnd(dev.port.get())) << c.fault;
        EXPECT_LT(test::elapsedMs(t0), c.boundMs) << c.fault;
        dev.sim.clearFaults();
        ASSERT_TRUE(dev.sync()) << c.fault;   // everything sent before it has come
        bool stopped = false;
        int after = 0;
        DravoMessage m;
        while (dev.link->GetStats().queued > 0 && dev.link->GetMessageW(dev.port.get(), &m)) {
            if (m.bytes[5] == proto::kStop) stopped = true;
            if (stopped && m.bytes[5] == proto::kRealTime) ++after;
        }
        EXPECT_EQ(after, 0) << c.fault;
        const bool stopCanBeLost = std::string(c.fault).rfind("drop", 0) == 0 || std::string(c.fault).rfind("corrupt", 0) == 0;
        if (!stopCanBeLost) {
            EXPECT_TRUE(stopped) << c.fault;
        }
    }
}

TEST(DevsimServer, EachConnectionReplacesThePreviousOne)
{
    devsim::Simulator sim;
    EXPECT_EQ(sim.slavePath(), "");
    auto first = sim.connect();
    ASSERT_TRUE(first);
    RawHost a(first);
    EXPECT_EQ(a.reply(1, proto::kClassRequest, proto::Request::OpenCtrl, 2), 0);
    auto second = sim.connect();
    std::uint8_t b[16];
    std::size_t got = 0;
    EXPECT_EQ(first->read(b, sizeof b, got, 1000), link::IoStatus::Lost);
    EXPECT_FALSE(first->isOpen());
    RawHost c(second);
    EXPECT_EQ(c.reply(2, proto::kClassRequest, proto::Request::CloseCtrl, 2), 0);
    EXPECT_FALSE(sim.controlOn(2));
    EXPECT_FALSE(sim.start());   // serving in-process, not a terminal
    sim.hangUp();
    EXPECT_EQ(second->read(b, sizeof b, got, 1000), link::IoStatus::Lost);
    EXPECT_TRUE(second->isLost());

    devsim::Simulator terminal;
    ASSERT_TRUE(terminal.start());
    EXPECT_EQ(terminal.connect(), nullptr);   // serving a terminal
}

TEST(DevsimServer, HostThatGoesAwayLeavesTheDeviceServing)
{
    devsim::Simulator sim;
    {
        RawHost host(sim.connect());
        EXPECT_EQ(host.reply(1, proto::kClassRequest, proto::Request::StartTest, 0), 0);
        host.send(2, proto::kClassRequest, proto::Request::SendData, 0x2003, {13, 32});
        host.channel().close();
    }
    RawHost again(sim.connect());
    EXPECT_EQ(again.reply(3, proto::kClassRequest, proto::Request::Query, 0x801, {0, 2}), 0);
}
