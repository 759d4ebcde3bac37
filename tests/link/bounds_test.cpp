// A silent, a babbling and a hung-up device: every call returns within its bound.
#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/channel.h"
#include "link/frame.h"

using namespace tellan;
using tellan::test::Line;
using tellan::test::Ms;
namespace proto = tellan::link::proto;

namespace {

// A port on one end of an in-process pair whose device end the test drives by hand.
struct BareLine
{
    BareLine() : pair(link::makeChannelPair()) { attached = port.AttachChannel(pair.host); }

    link::ChannelPair pair;
    CDevRS232 port;
    bool attached = false;
};

// Runs every waiting operation once; each must return false (or -1) within `bound` ms.
void expectEveryCallBounded(CDravo& link, CDevice* port, long long bound)
{
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"BeginCommunication", [&] { return link.BeginCommunication(port, L"micropro.pfn", nullptr, 9); }},
        {"SendData", [&] { unsigned short r; const unsigned char b[2] = {1, 2}; return link.SendData(port, 0x801, b, 2, &r); }},
        {"SendDataW", [&] { unsigned short r; const unsigned short w = 1; return link.SendDataW(port, 0x801, &w, 1, &r); }},
        {"QueryData", [&] { unsigned char b[2]; return link.QueryData(port, 0x801, b, 2) != -1; }},
        {"ModeChange", [&] { return link.ModeChange(port, 0, 1); }},
        {"ExecuteTest", [&] { return link.ExecuteTest(port, 0); }},
        {"TestEnd", [&] { return link.TestEnd(port); }},
        {"OpenCtrl", [&] { return link.OpenCtrl(port, 1); }},
        {"CloseCtrl", [&] { return link.CloseCtrl(port, 1); }},
        {"HardReset", [&] { return link.HardReset(port); }},
    };
    for (const auto& [name, call] : calls) {
        const auto t0 = test::SteadyClock::now();
        EXPECT_FALSE(call()) << name;
        EXPECT_LT(test::elapsedMs(t0), bound) << name;
    }
    // GetMessageW waits its own short while, never a call's time-out: made long here, it would
    // stand out above the room a loaded machine needs.
    const unsigned long timeout = link.SetTimeout(5000);
    const auto t0 = test::SteadyClock::now();
    DravoMessage m;
    for (int i = 0; i < 5; ++i) link.GetMessageW(port, &m);
    EXPECT_LT(test::elapsedMs(t0), 5 * CDravo::kMessageWait + 1000);
    link.SetTimeout(timeout);
}

} // namespace

TEST(Bounds, SilentDevice)
{
    BareLine line;
    ASSERT_TRUE(line.attached);
    CDravo link;
    link.SetTimeout(150);
    expectEveryCallBounded(link, &line.port, 150 + 600);   // room for a loaded two-core machine
}

TEST(Bounds, BabblingDevice)
{
    BareLine line;
    std::atomic<bool> stop{false};
    std::thread babbler([&] {
        std::mt19937 rng(7);
        std::vector<std::uint8_t> buf(4096);
        while (!stop.load()) {
            for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = std::uint8_t(rng());
            // Sprinkle frames: answers with random sequence numbers and codes, and real-time samples.
            for (int k = 0; k < 8; ++k) {
                const std::uint8_t payload[4] = {0, 0, std::uint8_t(rng()), std::uint8_t(rng())};
                const bool answer = rng() % 2;
                auto f = link::encodeFrame({std::uint8_t(rng()), answer ? proto::kClassAnswer : proto::kClassMessage,
                                            answer ? proto::kAck : proto::kRealTime, std::uint16_t(rng() | 0x8000)},
                                           payload);
                const std::size_t at = rng() % (buf.size() - f.size());
                std::copy(f.begin(), f.end(), buf.begin() + std::ptrdiff_t(at));
            }
            // As fast as the host takes it; what the host sends is read and thrown away.
            line.pair.device->write(buf.data(), buf.size(), 100);
            std::uint8_t sink[4096];
            std::size_t got = 0;
            while (line.pair.device->readSome(sink, sizeof sink, got) == link::IoStatus::Ok && got > 0) {
            }
        }
    });
    CDevRS232& port = line.port;
    CDravo link;
    link.SetTimeout(150);
    expectEveryCallBounded(link, &port, 150 + 600);   // room for a loaded two-core machine
    const DravoStats s = link.GetStats();
    EXPECT_GT(s.skippedBytes, 0u);
    EXPECT_LE(s.queued, CDravo::kQueueCapacity);
    stop = true;
    babbler.join();
}

// A simulated device that has stopped answering, with a long time-out: only the link's end can
// end a call.  On both lines: the pseudo-terminal is where a hang-up is an operating-system event.
class Unanswered : public test::DevsimTest, public ::testing::WithParamInterface<Line>
{
protected:
    Unanswered() : DevsimTest(GetParam()) {}

    void SetUp() override
    {
        DevsimTest::SetUp();
        link->SetTimeout(5000);
        devsim::Faults f;
        f.noAnswer = true;
        sim.setFaults(f);
    }

    // The call in flight has reached the device: it now waits for an answer that will not come.
    void waitForTheCall() { ASSERT_TRUE(sim.waitForCommands(1, Ms(5000))); }
};

INSTANTIATE_TEST_SUITE_P(Lines, Unanswered, ::testing::Values(Line::InProcess, Line::Terminal),
                         [](const auto& info) { return info.param == Line::InProcess ? "InProcess" : "Terminal"; });

TEST_P(Unanswered, DeviceHangsUpDuringACall)
{
    std::atomic<test::SteadyClock::rep> returned{0};
    std::thread caller([&] {
        unsigned char b[2];
        EXPECT_EQ(link->QueryData(port.get(), 0x801, b, 2), -1);
        returned = test::SteadyClock::now().time_since_epoch().count();
    });
    std::atomic<int> messagesAfter{0};
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
        DravoMessage m;
        while (!readerDone.load())
            if (link->GetMessageW(port.get(), &m)) ++messagesAfter;
    });
    waitForTheCall();
    const auto hung = test::SteadyClock::now();
    sim.hangUp();
    caller.join();
    EXPECT_LT(test::elapsedMs(hung), 1000);
    EXPECT_GE(returned.load(), hung.time_since_epoch().count());   // it waited until the hang-up
    readerDone = true;
    reader.join();
    EXPECT_EQ(messagesAfter.load(), 0);
    EXPECT_FALSE(port->IsDeviceOpen());
    // Every later call fails at once, far inside the 5 s time-out.
    expectEveryCallBounded(*link, port.get(), 1000);
}

TEST_P(Unanswered, ClosingThePortWakesAWaitingCall)
{
    std::thread caller([&] { EXPECT_FALSE(link->TestEnd(port.get())); });
    waitForTheCall();
    const auto closed = test::SteadyClock::now();
    port->CloseDevice();
    caller.join();
    EXPECT_LT(test::elapsedMs(closed), 1000);
}

TEST(Bounds, UnopenedPortAndNullArguments)
{
    CDevRS232 port;
    CDravo link;
    link.SetTimeout(5000);   // nothing may wait for an answer: that would stand out
    const auto t0 = test::SteadyClock::now();
    unsigned short reply = 0;
    EXPECT_FALSE(link.SendData(&port, 1, nullptr, 0, &reply));
    EXPECT_EQ(reply, proto::kReplyLinkDown);
    EXPECT_EQ(link.QueryData(&port, 1, nullptr, 0), -1);
    EXPECT_FALSE(link.BeginCommunication(nullptr, nullptr, nullptr, -1));
    EXPECT_FALSE(link.TransmitProgram(&port, nullptr, nullptr, 9));
    EXPECT_FALSE(link.DeviceProgram(nullptr, 9600));
    EXPECT_TRUE(link.DeviceProgram(&port, 9600));
    EXPECT_FALSE(link.GetMessageW(&port, nullptr));
    EXPECT_LT(test::elapsedMs(t0), 1500);
}

namespace {

// A device that answers every request through `respond`, by hand.  With `babble` it also sends a
// chunk of it between every two looks at the line, as fast as the terminal takes them.
class FakeDevice
{
public:
    using Respond = std::function<std::vector<std::vector<std::uint8_t>>(const link::FrameHeader&)>;
    using Babble = std::function<std::vector<std::uint8_t>()>;

    FakeDevice(BareLine& line, Respond respond, Babble babble = {})
        : m_ch(*line.pair.device), m_respond(std::move(respond)), m_babble(std::move(babble))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FakeDevice()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    // Whole, so that a frame never leaves in pieces with garbage between them.
    void writeAll(const std::vector<std::uint8_t>& out)
    {
        while (!m_stop.load() && m_ch.write(out.data(), out.size(), 100) == link::IoStatus::TimedOut) {
        }
    }

    void run()
    {
        link::FrameDecoder d;
        while (!m_stop.load()) {
            if (m_babble) writeAll(m_babble());
            std::uint8_t buf[1024];
            std::size_t n = 0;
            // A babbler only looks; a quiet device waits for the next request.
            const auto st = m_babble ? m_ch.readSome(buf, sizeof buf, n) : m_ch.read(buf, sizeof buf, n, 20);
            if (st != link::IoStatus::Ok || n == 0) continue;
            d.feed(buf, n);
            link::FrameView f;
            while (d.next(f))
                for (const auto& out : m_respond(f.header)) writeAll(out);
        }
    }

    link::InProcessChannel& m_ch;
    Respond m_respond;
    Babble m_babble;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Echoes the sequence number of the request but takes the code separately, so that a test can send
// an answer whose number fits and whose code doesn't.
std::vector<std::uint8_t> answerFrame(const link::FrameHeader& req, std::uint8_t kind, std::vector<std::uint8_t> payload,
                                      std::uint16_t code)
{
    return link::encodeFrame({req.seq, proto::kClassAnswer, kind, code}, payload);
}

} // namespace

TEST(Bounds, MisleadingDeviceIsNotBelieved)
{
    BareLine line;
    CDevRS232& port = line.port;
    FakeDevice dev(line, [](const link::FrameHeader& h) {
        std::vector<std::vector<std::uint8_t>> out;
        switch (h.code) {
        case 1:   // an answer one byte short of the two asked for
            out.push_back(answerFrame(h, proto::kAck, {0, 0, 0x12}, h.code));
            break;
        case 2:   // the right sequence number, another command's code
            out.push_back(answerFrame(h, proto::kAck, {0, 0, 0x12, 0x34}, 99));
            break;
        case 3:   // an answer without its reply code
            out.push_back(answerFrame(h, proto::kAck, {0}, h.code));
            break;
        case 6:   // an answer one byte longer than asked for
            out.push_back(answerFrame(h, proto::kAck, {0, 0, 0x12, 0x34, 0x56}, h.code));
            break;
        case 4: {  // a message too long to be a message, then a real one, then the answer
            std::vector<std::uint8_t> big(100, 7);
            out.push_back(link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, big));
            const std::vector<std::uint8_t> rt = {0, 13, 0x08, 0x2A};
            out.push_back(link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, rt));
            out.push_back(answerFrame(h, proto::kAck, {0, 0, 0xAB, 0xCD}, h.code));
            break;
        }
        default:  // a refusal with a code of its own
            out.push_back(answerFrame(h, proto::kNak, {0x01, 0x02}, h.code));
            break;
        }
        return out;
    });
    CDravo link;
    link.SetTimeout(200);
    unsigned char b[2] = {0x55, 0x55};
    EXPECT_EQ(link.QueryData(&port, 1, b, 2), -1);
    EXPECT_EQ(link.QueryData(&port, 2, b, 2), -1);
    EXPECT_EQ(link.QueryData(&port, 3, b, 2), -1);
    EXPECT_EQ(link.QueryData(&port, 6, b, 2), -1);
    EXPECT_EQ(b[0], 0x55);   // nothing of a wrong answer reached the caller
    ASSERT_EQ(link.QueryData(&port, 4, b, 2), 2);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(b[1], 0xCD);
    unsigned short reply = 0;
    const unsigned short w = 1;
    EXPECT_FALSE(link.SendDataW(&port, 5, &w, 1, &reply));
    EXPECT_EQ(reply, 0x0102);
    DravoMessage m;
    ASSERT_TRUE(link.GetMessageW(&port, &m));
    unsigned short code = 0;
    EXPECT_EQ(CDravo::GetRT(&m, &code), 0x082A);
    EXPECT_EQ(code, 13);
    const DravoStats s = link.GetStats();
    EXPECT_EQ(s.oversized, 1u);
    EXPECT_GE(s.staleAnswers, 2u);
}

TEST(Bounds, TruncatedFrameDoesNotHoldBackWhatFollows)
{
    // A device that says everything once: a frame cut short (its header promises 400 bytes), then
    // the answer, a real-time message without its sample, and the stop message; then silence.
    BareLine line;
    CDevRS232& port = line.port;
    FakeDevice dev(line, [](const link::FrameHeader& h) {
        std::vector<std::vector<std::uint8_t>> out;
        if (h.cls != proto::kClassRequest) return out;
        if (h.kind == std::uint8_t(proto::Request::EndTest)) {
            auto cut = link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, std::vector<std::uint8_t>(400, 1));
            cut.resize(proto::kHeaderSize + 5);
            out.push_back(cut);
        }
        out.push_back(answerFrame(h, proto::kAck, {0, 0, 0x12, 0x34}, h.code));
        if (h.kind == std::uint8_t(proto::Request::EndTest)) {
            out.push_back(link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, std::vector<std::uint8_t>{0, 9}));
            out.push_back(link::encodeFrame({0, proto::kClassMessage, proto::kStop, 0}, std::vector<std::uint8_t>{0, 0, 0, 0}));
        }
        return out;
    });
    CDravo link;
    link.SetTimeout(1000);
    const auto t0 = test::SteadyClock::now();
    EXPECT_TRUE(link.TestEnd(&port));
    DravoMessage m;
    bool got = false;
    while (!got && test::elapsedMs(t0) < 2000) got = link.GetMessageW(&port, &m);
    ASSERT_TRUE(got);
    EXPECT_EQ(m.bytes[5], proto::kStop);   // the sample-less message is not passed on as a sample
    EXPECT_LT(test::elapsedMs(t0), 1000);
    unsigned char b[2] = {};
    EXPECT_EQ(link.QueryData(&port, 0x801, b, 2), 2);
    EXPECT_EQ(b[0], 0x12);
    const DravoStats s = link.GetStats();
    EXPECT_EQ(s.malformed, 1u);
    EXPECT_GE(s.badFrames, 1u);
}

TEST(Bounds, AnswersAroundTheTimeOutAreNeverTakenForTheNextCall)
{
    // Each first transmission is answered once, after about the caller's time-out: some answers
    // make it, the others arrive while the next call waits.  A query of code k is answered with
    // the value k, a write of code k is refused with reply code k.
    constexpr int kTimeout = 60;
    BareLine line;
    CDevRS232& port = line.port;
    std::atomic<int> delay{0};
    std::atomic<int> turn{0};
    FakeDevice dev(line, [&](const link::FrameHeader& h) {
        std::vector<std::vector<std::uint8_t>> out;
        if (h.cls != proto::kClassRequest) return out;
        const int d = delay.load() ? delay.load() - 4 + turn++ % 9 : 0;
        std::this_thread::sleep_for(Ms(d));
        if (h.kind == std::uint8_t(proto::Request::Query))
            out.push_back(answerFrame(h, proto::kAck, {0, 0, std::uint8_t(h.code >> 8), std::uint8_t(h.code)}, h.code));
        else
            out.push_back(answerFrame(h, proto::kNak, {std::uint8_t(h.code >> 8), std::uint8_t(h.code)}, h.code));
        return out;
    });
    CDravo link;
    link.SetTimeout(kTimeout);
    delay = kTimeout;
    for (int i = 0; i < 18; ++i) {
        const auto code = std::uint16_t(0x900 + i);
        if (i % 2 == 0) {
            unsigned char b[2] = {0xEE, 0xEE};
            const int r = link.QueryData(&port, code, b, 2);
            if (r != -1) {
                EXPECT_EQ(b[0] * 256 + b[1], code) << i;
            } else {
                EXPECT_EQ(b[0], 0xEE) << i;
            }
        } else {
            unsigned short reply = 0;
            const unsigned short w = 1;
            EXPECT_FALSE(link.SendDataW(&port, code, &w, 1, &reply));
            EXPECT_TRUE(reply == code || reply == proto::kReplyNoAnswer) << i << ": " << reply;
        }
    }
    // Answered at once again: the next call gets its own answer, whatever is still on its way.
    delay = 0;
    link.SetTimeout(1000);
    unsigned char b[2] = {};
    ASSERT_EQ(link.QueryData(&port, 0x777, b, 2), 2);
    EXPECT_EQ(b[0] * 256 + b[1], 0x777);
}

TEST(Bounds, BabblingDeviceStillAnswersEveryCallRightly)
{
    // Between any two looks at the line the device floods 2 KB of noise: sync bytes, headers that
    // promise long frames, frames with a bad CRC, answers to no request; and a real-time sample.
    BareLine line;
    CDevRS232& port = line.port;
    std::mt19937 rng(11);
    FakeDevice dev(
        line,
        [](const link::FrameHeader& h) {
            std::vector<std::vector<std::uint8_t>> out;
            if (h.kind == std::uint8_t(proto::Request::Query))
                out.push_back(answerFrame(h, proto::kAck, {0, 0, std::uint8_t(h.code >> 8), std::uint8_t(h.code)}, h.code));
            else
                out.push_back(answerFrame(h, proto::kAck, {0, 0}, h.code));
            return out;
        },
        [&rng] {
            std::vector<std::uint8_t> b(2048);
            for (auto& x : b) x = rng() % 8 == 0 ? proto::kSync : std::uint8_t(rng());
            auto put = [&](std::vector<std::uint8_t> f) {
                const std::size_t at = rng() % (b.size() - f.size());
                std::copy(f.begin(), f.end(), b.begin() + std::ptrdiff_t(at));
            };
            std::uint8_t longHeader[proto::kHeaderSize] = {proto::kSync, 0x01, 0xF0, 0, proto::kClassAnswer, proto::kAck, 0, 1, 0};
            longHeader[8] = link::crc8(longHeader, 8);
            put({longHeader, longHeader + proto::kHeaderSize});
            auto badCrc = link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, std::vector<std::uint8_t>{0, 3, 0, 0});
            badCrc.back() ^= 0x10;
            put(badCrc);
            put(link::encodeFrame({std::uint8_t(rng()), proto::kClassAnswer, proto::kAck, std::uint16_t(rng() | 0x8000)},
                                  std::vector<std::uint8_t>{0, 0, 0xBA, 0xD0}));
            put(link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, std::vector<std::uint8_t>{0, 7, 0x01, 0x23}));
            return b;
        });
    CDravo link;
    link.SetTimeout(1000);
    std::atomic<bool> done{false};
    std::atomic<int> samples{0}, wrongSamples{0};
    std::thread reader([&] {
        DravoMessage m;
        while (!done.load()) {
            if (!link.GetMessageW(&port, &m)) continue;
            unsigned short code = 0;
            const short v = CDravo::GetRT(&m, &code);
            if (m.bytes[5] != proto::kRealTime || code != 7 || v != 0x123)
                ++wrongSamples;
            else
                ++samples;
        }
    });
    int wrong = 0;
    for (int i = 0; i < 100; ++i) {
        const auto code = std::uint16_t(0x900 + i);
        unsigned short reply = 1;
        const unsigned short w = std::uint16_t(i);
        if (!link.SendDataW(&port, code, &w, 1, &reply) || reply != 0) ++wrong;
        unsigned char b[2] = {};
        if (link.QueryData(&port, code, b, 2) != 2 || b[0] * 256 + b[1] != code) ++wrong;
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(samples.load(), 0);
    EXPECT_EQ(wrongSamples.load(), 0);
    const DravoStats s = link.GetStats();
    EXPECT_GT(s.badFrames, 0u);
    EXPECT_GT(s.staleAnswers, 0u);
}

TEST_P(Unanswered, ClosingThePortWakesAQueryAndTheReader)
{
    std::atomic<bool> queried{false};
    std::thread caller([&] {
        unsigned char b[2];
        EXPECT_EQ(link->QueryData(port.get(), 0x801, b, 2), -1);
        queried = true;
    });
    std::atomic<bool> closed{false}, readerDone{false};
    std::atomic<int> callsAfterClose{0}, messagesAfterClose{0};
    std::thread reader([&] {
        DravoMessage m;
        while (!readerDone.load()) {
            const bool got = link->GetMessageW(port.get(), &m);
            if (closed.load()) {
                ++callsAfterClose;
                if (got) ++messagesAfterClose;
            }
        }
    });
    waitForTheCall();
    const auto t0 = test::SteadyClock::now();
    closed = true;
    port->CloseDevice();
    caller.join();
    EXPECT_TRUE(queried.load());
    EXPECT_LT(test::elapsedMs(t0), 1000);
    std::this_thread::sleep_for(Ms(300));   // the reader's loop on a closed port: what is measured
    readerDone = true;
    reader.join();
    const long long spent = test::elapsedMs(t0);
    EXPECT_EQ(messagesAfterClose.load(), 0);
    // A closed port makes the reader wait, not spin.
    EXPECT_LE(callsAfterClose.load(), spent / CDravo::kMessageWait + 2);
    EXPECT_FALSE(port->IsDeviceOpen());
}
