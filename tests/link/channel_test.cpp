// Byte channels: the in-process pair, and what both kinds promise (wake-up on close, lost links).
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/channel.h"

using namespace tellan;
using link::IoStatus;
using tellan::test::Line;
using tellan::test::Ms;
using Bytes = std::vector<std::uint8_t>;

TEST(InProcessChannel, BytesArriveInOrderBothWays)
{
    link::ChannelPair p = link::makeChannelPair(8);
    const Bytes a = {1, 2, 3}, b = {9, 8};
    EXPECT_EQ(p.host->write(a.data(), a.size(), 0), IoStatus::Ok);
    EXPECT_EQ(p.device->write(b.data(), b.size(), 0), IoStatus::Ok);
    std::uint8_t buf[16];
    std::size_t got = 0;
    ASSERT_EQ(p.device->read(buf, 2, got, 0), IoStatus::Ok);   // at most what fits
    EXPECT_EQ(Bytes(buf, buf + got), (Bytes{1, 2}));
    ASSERT_EQ(p.device->read(buf, sizeof buf, got, 0), IoStatus::Ok);
    EXPECT_EQ(Bytes(buf, buf + got), (Bytes{3}));
    ASSERT_EQ(p.host->read(buf, sizeof buf, got, 0), IoStatus::Ok);
    EXPECT_EQ(Bytes(buf, buf + got), b);
    // A zero time-out turns the read into a poll. With nothing waiting, got is set to 0 and does
    // not keep the 2 of the read before it.
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 0), IoStatus::TimedOut);
    EXPECT_EQ(got, 0u);

    // The buffer wraps around its end many times without losing a byte.
    Bytes sent, received;
    // Each round moves five bytes through a buffer of eight, so the five bytes of some rounds lie
    // across its end. Both reads must empty it: with bytes left over, a later write could not fit
    // and, having no time to wait, would fail.
    for (int i = 0; i < 100; ++i) {
        const Bytes chunk = {std::uint8_t(i), std::uint8_t(i + 1), std::uint8_t(i + 2), std::uint8_t(i * 3), std::uint8_t(7)};
        ASSERT_EQ(p.host->write(chunk.data(), chunk.size(), 0), IoStatus::Ok);
        sent.insert(sent.end(), chunk.begin(), chunk.end());
        // The size of 3 caps the first read, so the five bytes come out as three and then two.
        ASSERT_EQ(p.device->read(buf, 3, got, 0), IoStatus::Ok);
        received.insert(received.end(), buf, buf + got);
        ASSERT_EQ(p.device->read(buf, 3, got, 0), IoStatus::Ok);
        received.insert(received.end(), buf, buf + got);
    }
    EXPECT_EQ(received, sent);
}

TEST(InProcessChannel, AFullBufferHoldsTheWriterWithinItsBound)
{
    link::ChannelPair p = link::makeChannelPair(4);
    const Bytes six = {1, 2, 3, 4, 5, 6};
    const auto t0 = test::SteadyClock::now();
    // A write that times out is not undone: 1, 2, 3, 4 stay in the buffer and lead the bytes the
    // reader collects below.
    EXPECT_EQ(p.host->write(six.data(), six.size(), 50), IoStatus::TimedOut);   // four went, two did not
    EXPECT_GE(test::elapsedMs(t0), 45);
    // Starting put at 9 shows that writeSome sets it. A full buffer is no error to writeSome: it
    // returns Ok with 0 bytes taken.
    std::size_t put = 9;
    EXPECT_EQ(p.host->writeSome(six.data(), six.size(), put), IoStatus::Ok);
    EXPECT_EQ(put, 0u);
    // A reader makes room; the writer goes on.
    std::thread writer([&] { EXPECT_EQ(p.host->write(six.data(), six.size(), 5000), IoStatus::Ok); });
    Bytes got;
    // Ten bytes are the four left by the timed-out write plus the six of the new one. The writer
    // needs this loop running before the join, since six bytes can never fit into four places at
    // once.
    while (got.size() < 10) {
        std::uint8_t buf[3];
        std::size_t n = 0;
        ASSERT_EQ(p.device->read(buf, sizeof buf, n, 5000), IoStatus::Ok);
        got.insert(got.end(), buf, buf + n);
    }
    writer.join();
    EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 5, 6}));
}

TEST(InProcessChannel, WakeDiscardCloseAndLoss)
{
    link::ChannelPair p = link::makeChannelPair();
    std::uint8_t buf[8];
    std::size_t got = 0;
    // A wake ends the read that waits, or the next one.
    p.host->wakeReader();
    // The wake came before this read began, so it has to be remembered by the channel; otherwise
    // the read would sit out its 5 seconds and return TimedOut.
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 5000), IoStatus::Woken);
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 0), IoStatus::TimedOut);   // consumed
    std::thread waker([&] { p.host->wakeReader(); });
    // The waker thread may run before this read or during it, and both orders must give Woken.
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, -1), IoStatus::Woken);
    waker.join();

    const Bytes x = {5, 5, 5};
    p.device->write(x.data(), x.size(), 0);
    p.host->discardInput();
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 0), IoStatus::TimedOut);

    // What was sent before the other end closed still arrives; then the link is lost.
    p.device->write(x.data(), x.size(), 0);
    p.device->close();
    // The host counts as lost and not open at once, although three bytes still wait to be read.
    // Neither flag tells whether input is left; only a read that returns Lost does.
    EXPECT_TRUE(p.host->isLost());
    EXPECT_FALSE(p.host->isOpen());
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 0), IoStatus::Ok);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 5000), IoStatus::Lost);
    EXPECT_EQ(p.host->write(x.data(), x.size(), 0), IoStatus::Lost);
    // The end that closed itself reports Closed, while its peer reports Lost. Once the host closes
    // too, its own Closed takes the place of Lost.
    EXPECT_EQ(p.device->read(buf, sizeof buf, got, 0), IoStatus::Closed);
    EXPECT_EQ(p.device->write(x.data(), x.size(), 0), IoStatus::Closed);
    p.host->close();
    EXPECT_EQ(p.host->read(buf, sizeof buf, got, 0), IoStatus::Closed);

    // Speeds are those of a serial line.
    link::ChannelPair q = link::makeChannelPair();
    EXPECT_TRUE(q.host->setSpeed(115200));
    EXPECT_EQ(q.host->speed(), 115200);
    EXPECT_FALSE(q.host->setSpeed(12345));
    EXPECT_TRUE(link::isLineSpeed(9600));
    EXPECT_FALSE(link::isLineSpeed(0));
}

TEST(InProcessChannel, WaitReadyForInputRoomOrWake)
{
    // Two bytes are enough to fill this pair, which makes the no-room case easy to reach.
    link::ChannelPair p = link::makeChannelPair(2);
    using Clock = link::InProcessChannel::Clock;
    // Readiness is judged by time alone: under 40 ms means the wait ended early, 45 ms or more
    // means it ran for its full 50. The deadline is a point in time, unlike the millisecond counts
    // that read and write take.
    auto waited = [&](bool wantRoom) {
        const auto t0 = test::SteadyClock::now();
        p.device->waitReady(wantRoom, Clock::now() + Ms(50));
        return test::elapsedMs(t0);
    };
    EXPECT_LT(waited(true), 40);    // room to write: at once
    EXPECT_GE(waited(false), 45);   // no input: the whole wait
    const Bytes two = {1, 2};
    std::size_t put = 0;
    // This fills the direction from device to host. The host never reads it, so there is no room
    // for the device from here on.
    p.device->writeSome(two.data(), 2, put);
    EXPECT_GE(waited(true), 45);    // full, no input: the whole wait
    p.host->write(two.data(), 1, 0);
    EXPECT_LT(waited(false), 40);   // input
    std::uint8_t buf[2];
    std::size_t got = 0;
    // The input has to be taken out first, or it would end the next wait and hide whether the wake
    // did.
    p.device->readSome(buf, 2, got);
    p.device->wakeReader();
    EXPECT_LT(waited(false), 40);   // woken
    EXPECT_GE(waited(false), 45);   // the wake was consumed
    p.host->close();
    EXPECT_LT(waited(false), 40);   // the other end has gone
}

// What both kinds of channel promise, on a port of the fixture.
class Channel : public test::DevsimTest, public ::testing::WithParamInterface<Line>
{
protected:
    Channel() : DevsimTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Lines, Channel, ::testing::Values(Line::InProcess, Line::Terminal),
                         [](const auto& info) { return info.param == Line::InProcess ? "InProcess" : "Terminal"; });

TEST_P(Channel, CloseWakesABlockedReader)
{
    link.reset();   // the test reads the channel itself
    // The test holds the channel itself, so the reader and the last write can still use it after
    // the port has closed.
    auto ch = port->Channel();
    ASSERT_TRUE(ch);
    std::atomic<bool> reading{false};
    // A plain variable is enough: the main thread looks at it only after the join.
    IoStatus st = IoStatus::Ok;
    std::thread reader([&] {
        std::uint8_t b[16];
        std::size_t got = 0;
        // The flag goes up just before the read, so the close may still come first. Closed is the
        // right result in either order.
        reading = true;
        st = ch->read(b, sizeof b, got, 10000);
    });
    while (!reading.load()) std::this_thread::yield();
    const auto t0 = test::SteadyClock::now();
    port->CloseDevice();
    reader.join();
    EXPECT_EQ(st, IoStatus::Closed);
    // One second is far below the read's own 10, so passing means that the close ended it.
    EXPECT_LT(test::elapsedMs(t0), 1000);
    std::uint8_t b = 0;
    EXPECT_EQ(ch->write(&b, 1, 100), IoStatus::Closed);
}

TEST_P(Channel, HangUpIsALostLink)
{
    link.reset();
    auto ch = port->Channel();
    sim.hangUp();
    std::uint8_t b[16];
    std::size_t got = 0;
    // This end has closed nothing, so the result must be Lost and not Closed.
    EXPECT_EQ(ch->read(b, sizeof b, got, 2000), IoStatus::Lost);
    EXPECT_FALSE(port->IsDeviceOpen());
    EXPECT_TRUE(ch->isLost());
}

TEST_P(Channel, WakeEndsAReadWithoutClosing)
{
    link.reset();
    auto ch = port->Channel();
    std::thread waker([&] { ch->wakeReader(); });
    std::uint8_t b[16];
    std::size_t got = 0;
    // As with the in-process pair, the wake may come before the read starts and must not be missed
    // on either kind of line.
    EXPECT_EQ(ch->read(b, sizeof b, got, 10000), IoStatus::Woken);
    waker.join();
    EXPECT_TRUE(ch->isOpen());
}
