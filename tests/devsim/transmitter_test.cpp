// What the device sends and when, on a clock stepped by hand: stream rate, pacing, the delay
// fault, and answers that go ahead of waiting samples.
#include <gtest/gtest.h>

#include "devsim/transmitter.h"
#include "link/frame.h"

using namespace tellan;
using namespace tellan::devsim;
namespace proto = tellan::link::proto;
using Bytes = std::vector<std::uint8_t>;
using Clock = Transmitter::Clock;
using std::chrono::milliseconds;

namespace {

// A device, its transmitter and a line that takes up to `perMs` bytes each millisecond.
struct Bench
{
    explicit Bench(const char* fault = "none", unsigned bytesPerSecond = 0, std::size_t perMs = 64 * 1024)
        : perMs(perMs)
    {
        Faults f;
        EXPECT_TRUE(parseFault(fault, f));
        filter.setFaults(f);
        tx.setBytesPerSecond(bytesPerSecond, now);
    }

    void request(proto::Request kind, std::uint16_t code, const Bytes& payload = {})
    {
        DeviceModel::Reply r = model.execute({++seq, proto::kClassRequest, std::uint8_t(kind), code}, payload);
        tx.queue(r.answer, now);
        for (auto& a : r.after) tx.queue(a, now);
    }

    void stream(std::initializer_list<std::uint8_t> signals, std::uint16_t rate)
    {
        Bytes list(signals);
        list.push_back(32);
        request(proto::Request::SendWords, 0x801, {std::uint8_t(rate >> 8), std::uint8_t(rate)});
        request(proto::Request::SendData, 0x2003, list);
        request(proto::Request::StartTest, 0);
    }

    void runFor(milliseconds d)
    {
        const auto end = now + d;
        for (; now < end; now += milliseconds(1)) {
            auto wake = now + milliseconds(1);
            tx.generate(now);
            std::size_t room = perMs;
            while (room) {
                const auto bytes = tx.ready(now, wake);
                if (bytes.empty()) break;
                const std::size_t n = std::min(room, bytes.size());
                line.insert(line.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
                at.insert(at.end(), n, now);
                tx.sent(n);
                room -= n;
            }
        }
    }

    struct Seen
    {
        link::FrameHeader header;
        Clock::time_point done;   // its last byte left
    };
    std::vector<Seen> frames() const
    {
        std::vector<Seen> out;
        for (std::size_t pos = 0; pos < line.size();) {
            const link::DecodeResult r = link::decodeAt(std::span(line).subspan(pos));
            if (r.status == link::DecodeStatus::NeedMore) break;
            if (r.status == link::DecodeStatus::Valid) out.push_back({r.frame.header, at[pos + r.size - 1]});
            pos += r.size;
        }
        return out;
    }

    DeviceModel model;
    FaultFilter filter;
    Transmitter tx{model, filter};
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    std::uint8_t seq = 0;
    std::size_t perMs;
    Bytes line;
    std::vector<Clock::time_point> at;   // when each byte of `line` left
};

long long msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<milliseconds>(b - a).count();
}

} // namespace

TEST(Transmitter, StreamFollowsTheTimerRate)
{
    Bench b;
    b.stream({13}, 500);
    b.runFor(milliseconds(1000));
    EXPECT_NEAR(double(b.tx.counters().samplesSent), 500, 2);
    EXPECT_EQ(b.tx.counters().samplesDropped, 0u);
    b.request(proto::Request::SendWords, 0x801, {0, 0});   // rate 0: no stream
    const auto sent = b.tx.counters().samplesSent;
    b.runFor(milliseconds(200));
    EXPECT_EQ(b.tx.counters().samplesSent, sent);
}

TEST(Transmitter, AnswersGoAheadOfWaitingSamples)
{
    // A 5-signal stream at 250 per second, more than a slow line carries; then a query's answer.
    struct Case
    {
        const char* name;
        const char* fault;
        unsigned bytesPerSecond;
        long long boundMs;   // from the request to the answer's last byte
    };
    const std::vector<Case> cases = {
        {"free line", "none", 0, 2},
        {"9600 baud", "none", 960, 120},           // about 64 bytes ahead of it, 17 of its own
        {"delay fault", "delay=7:20", 0, 200},    // 350 bytes a second: about 50 bytes
        {"delay fault on 9600 baud", "delay=7:20", 960, 200},
        {"flood", "flood", 0, 20},                // at most 16 KiB ahead of it: 8 ms of this line
        {"flood on 9600 baud", "flood", 960, 120},
    };
    for (const Case& c : cases) {
        Bench b(c.fault, c.bytesPerSecond, 2048);   // 2 MB a second: a free line for this stream
        b.stream({0, 3, 12, 13, 30}, 250);
        b.runFor(milliseconds(1000));
        const auto asked = b.now;
        b.request(proto::Request::Query, 0x801, {0, 2});
        b.runFor(milliseconds(1000));
        bool found = false;
        for (const auto& f : b.frames()) {
            if (f.header.cls != proto::kClassAnswer || f.header.code != 0x801) continue;
            found = true;
            EXPECT_LE(msBetween(asked, f.done), c.boundMs) << c.name;
        }
        EXPECT_TRUE(found) << c.name;
        EXPECT_GT(b.tx.counters().samplesSent, 0u) << c.name;
    }
}

TEST(Transmitter, NoSampleFollowsTheStopMessage)
{
    for (const char* fault : {"none", "delay=7:20"}) {
        Bench b(fault, 960);
        b.stream({0, 3, 12, 13, 30}, 250);
        b.runFor(milliseconds(500));
        b.request(proto::Request::EndTest, 0);
        b.runFor(milliseconds(2000));
        const auto frames = b.frames();
        bool stopped = false, ack = false;
        int after = 0;
        for (const auto& f : frames) {
            if (f.header.cls == proto::kClassAnswer && f.header.kind == proto::kAck) ack = true;
            if (f.header.kind == proto::kStop) stopped = true;
            if (stopped && f.header.kind == proto::kRealTime) ++after;
        }
        EXPECT_TRUE(ack) << fault;
        EXPECT_TRUE(stopped) << fault;
        EXPECT_EQ(after, 0) << fault;
        EXPECT_GT(b.tx.counters().samplesCleared, 0u) << fault;
    }
}

TEST(Transmitter, PacedLineCarriesAtMostItsRate)
{
    Bench b("none", 960);   // a 9600 baud line: about 56 samples a second
    b.stream({13}, 250);
    b.runFor(milliseconds(2000));
    const auto sent = double(b.tx.counters().bytesSent);
    EXPECT_LE(sent, 960 * 2 + 60);   // the answers of the set-up, a burst of 10 ms at most
    EXPECT_GE(sent, 960 * 2 - 100);
    EXPECT_GT(b.tx.counters().samplesDropped, 300u);
    // Pacing 0 again: the line takes everything at once.
    b.tx.setBytesPerSecond(0, b.now);
    b.runFor(milliseconds(1000));
    EXPECT_GT(double(b.tx.counters().bytesSent) - sent, 250 * 17 - 100);
}

TEST(Transmitter, DelayPausesBeforeEveryNthByte)
{
    Bench b("delay=3:10");
    const Bytes frame = link::encodeFrame({1, proto::kClassAnswer, proto::kAck, 1}, Bytes(0));
    ASSERT_EQ(frame.size(), 13u);
    const auto t0 = b.now;
    b.tx.queue(frame, t0);
    b.runFor(milliseconds(100));
    ASSERT_EQ(b.line, frame);
    // Bytes 1-2 at once, then a pause before bytes 3, 6, 9 and 12.
    const std::vector<long long> when = {0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40};
    for (std::size_t i = 0; i < when.size(); ++i) EXPECT_EQ(msBetween(t0, b.at[i]), when[i]) << "byte " << i + 1;
}

TEST(Transmitter, LateFramesHoldBackTheOnesAfterThem)
{
    Bench b;
    const Bytes late = link::encodeFrame({1, proto::kClassAnswer, proto::kAck, 1}, {});
    const Bytes soon = link::encodeFrame({2, proto::kClassAnswer, proto::kAck, 2}, {});
    const auto t0 = b.now;
    b.tx.queue(late, t0 + milliseconds(100));
    b.tx.queue(soon, t0);
    b.runFor(milliseconds(99));
    EXPECT_TRUE(b.line.empty());
    b.runFor(milliseconds(10));
    const auto frames = b.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.code, 1);
    EXPECT_EQ(frames[1].header.code, 2);
    EXPECT_EQ(msBetween(t0, frames[0].done), 100);
}

TEST(Transmitter, RawBurstsAndClear)
{
    Bench b;
    b.tx.sendRaw(100000);
    b.runFor(milliseconds(1));
    EXPECT_EQ(b.line.size(), 64u * 1024);
    EXPECT_TRUE(std::all_of(b.line.begin(), b.line.end(), [](std::uint8_t x) { return x == 0; }));
    b.tx.clear();
    b.runFor(milliseconds(5));
    EXPECT_EQ(b.line.size(), 64u * 1024);   // what waited is gone
}
