// CDravo::GetMessages: the unsolicited messages of a port taken several at a time, on a line whose
// device end the test writes by hand.
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/channel.h"
#include "link/frame.h"

using namespace tellan;
using tellan::test::Ms;
namespace proto = tellan::link::proto;

namespace {

struct BareLine
{
    BareLine() : pair(link::makeChannelPair()) { attached = port.AttachChannel(pair.host); }

    link::ChannelPair pair;
    CDevRS232 port;
    bool attached = false;
};

std::vector<std::uint8_t> sampleFrame(std::uint16_t code, std::uint16_t value)
{
    const std::uint8_t p[4] = {std::uint8_t(code >> 8), std::uint8_t(code), std::uint8_t(value >> 8), std::uint8_t(value)};
    return link::encodeFrame({0, proto::kClassMessage, proto::kRealTime, 0}, p);
}

std::vector<std::uint8_t> otherFrame(std::uint8_t cls, std::uint8_t kind, std::uint8_t tag)
{
    const std::uint8_t p[4] = {0, 0, 0, tag};
    return link::encodeFrame({0, cls, kind, 0}, p);
}

// What the test compares: the class, kind and payload's first four bytes of each message.
struct Seen
{
    std::uint8_t cls, kind;
    std::uint32_t payload;
    bool operator==(const Seen&) const = default;
};

Seen seen(const DravoMessage& m)
{
    const unsigned char* p = m.Payload();
    return {m.MessageClass(), m.Kind(), std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]};
}

// Whether the thread is asleep (state S in its /proc stat line).
bool sleeping(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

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

} // namespace

// More messages than the pair's buffer holds, samples with a stop message and an error reply
// among them, read in calls of at most 7 mixed with GetMessageW: all of them, in order, and no
// call writes past the room it was given.
TEST(BatchRead, TakesEveryMessageInOrderWithinTheRoomGiven)
{
    BareLine line;
    ASSERT_TRUE(line.attached);
    std::vector<std::uint8_t> bytes;
    std::vector<Seen> sent;
    for (std::uint16_t i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> f;
        if (i == 1500) {
            f = otherFrame(proto::kClassMessage, proto::kStop, 1);
            sent.push_back({proto::kClassMessage, proto::kStop, 1});
        } else if (i == 2200) {
            f = otherFrame(proto::kClassError, proto::kErrorReply, 2);
            sent.push_back({proto::kClassError, proto::kErrorReply, 2});
        } else {
            f = sampleFrame(std::uint16_t(i % 7), i);
            sent.push_back({proto::kClassMessage, proto::kRealTime, std::uint32_t(i % 7) << 16 | i});
        }
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    ASSERT_GT(bytes.size(), 16u * 1024);   // the device's writes wait for the host to read
    std::jthread device([&] { line.pair.device->write(bytes.data(), bytes.size(), 10'000); });

    CDravo link;
    std::vector<Seen> got;
    constexpr std::size_t kRoom = 7;
    DravoMessage buf[kRoom + 1];
    int calls = 0, batches = 0;
    const auto t0 = test::SteadyClock::now();
    while (got.size() < sent.size() && test::elapsedMs(t0) < 10'000) {
        if (++calls % 3 == 0) {
            DravoMessage m;
            if (link.GetMessageW(&line.port, &m)) got.push_back(seen(m));
            continue;
        }
        buf[kRoom].bytes[4] = 0xAB;   // a sentinel just past the room
        const std::size_t n = link.GetMessages(&line.port, buf, kRoom);
        ASSERT_LE(n, kRoom);
        ASSERT_EQ(buf[kRoom].bytes[4], 0xAB);
        if (n > 1) ++batches;
        for (std::size_t k = 0; k < n; ++k) got.push_back(seen(buf[k]));
    }
    device.join();
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_GT(batches, 0);   // runs of messages came out of single calls
    const DravoStats s = link.GetStats();
    EXPECT_EQ(s.messages, sent.size());
    EXPECT_EQ(s.droppedMessages, 0u);
    EXPECT_EQ(s.queued, 0u);
}

// A reader asleep on an empty queue gets a message that arrives meanwhile in the same call.
TEST(BatchRead, AWaitingCallWakesWhenAMessageArrives)
{
    BareLine line;
    ASSERT_TRUE(line.attached);
    CDravo link;
    DravoMessage buf[16];
    EXPECT_EQ(link.GetMessages(&line.port, buf, 16), 0u);   // nothing there: binds the receiver
    bool woke = false;
    // The message must land within one call's wait; on a loaded machine it may miss it.
    for (std::uint16_t attempt = 0; attempt < 20 && !woke; ++attempt) {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::size_t n = 0;
        std::jthread reader([&] {
            tid = ::gettid();
            n = link.GetMessages(&line.port, buf, 16);
            done = true;
        });
        // Only once the reader sleeps in its wait does the message go out.
        while (!tid) std::this_thread::yield();
        while (!done && !sleeping(tid)) std::this_thread::yield();
        const auto f = sampleFrame(3, attempt);
        ASSERT_EQ(line.pair.device->write(f.data(), f.size(), 1000), link::IoStatus::Ok);
        reader.join();
        if (n == 0) {
            // Too late for that call: the message waits for the next one.
            for (int i = 0; i < 20 && n == 0; ++i) n = link.GetMessages(&line.port, buf, 16);
            ASSERT_EQ(n, 1u);
        } else {
            ASSERT_EQ(n, 1u);
            woke = true;
        }
        EXPECT_EQ(CDravo::GetRT(&buf[0], nullptr), short(attempt));
    }
    EXPECT_TRUE(woke);
}

// The device hangs up with messages queued: they still come out, in order, then every call
// returns none without waiting for more than its wait.  A port the host closed, a null port and
// no room give none either.
TEST(BatchRead, AfterTheLinkEndsWhatArrivedComesOutThenNothing)
{
    BareLine line;
    ASSERT_TRUE(line.attached);
    CDravo link;
    DravoMessage buf[16];
    EXPECT_EQ(link.GetMessages(&line.port, buf, 16), 0u);
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t i = 0; i < 5; ++i) {
        const auto f = sampleFrame(1, std::uint16_t(100 + i));
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    ASSERT_EQ(line.pair.device->write(bytes.data(), bytes.size(), 1000), link::IoStatus::Ok);
    ASSERT_TRUE(waitUntil([&] { return link.GetStats().messages == 5; }));
    line.pair.device->close();

    std::vector<short> values;
    for (int i = 0; i < 20 && values.size() < 5; ++i) {
        const std::size_t n = link.GetMessages(&line.port, buf, 16);
        for (std::size_t k = 0; k < n; ++k) values.push_back(CDravo::GetRT(&buf[k], nullptr));
    }
    EXPECT_EQ(values, (std::vector<short>{100, 101, 102, 103, 104}));
    const auto t0 = test::SteadyClock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.GetMessages(&line.port, buf, 16), 0u);
    EXPECT_LT(test::elapsedMs(t0), 3 * CDravo::kMessageWait + 1000);   // room for a loaded machine

    line.port.CloseDevice();
    EXPECT_EQ(link.GetMessages(&line.port, buf, 16), 0u);
    EXPECT_EQ(link.GetMessages(nullptr, buf, 16), 0u);
    EXPECT_EQ(link.GetMessages(&line.port, nullptr, 16), 0u);
    EXPECT_EQ(link.GetMessages(&line.port, buf, 0), 0u);
}
