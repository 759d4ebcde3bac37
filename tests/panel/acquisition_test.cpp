// The acquisition thread against the simulated device and a plain sink: what it posts, its two
// flags, the stop message, the close sequence and its bound, and nothing posted once detached.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "brevan/panel/acquisition.h"
#include "panel_link.h"

using namespace tellan::paneltest;

namespace {

// Polls a counter the thread advances; true once `done` holds, false after `timeout`.
template <class Pred> bool eventually(Pred done, Ms timeout = Ms(5000))
{
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(Ms(1));
    }
    return true;
}

class AcquisitionTest : public ::testing::Test
{
protected:
    explicit AcquisitionTest(bool pattern = true)
    {
        devsim::Options o;
        o.testPattern = pattern;
        m_device = std::make_unique<SimulatedDevice>(o);
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_device->start());
        ASSERT_TRUE(m_link.open());
    }
    devsim::Simulator& sim() { return m_device->sim; }

    std::unique_ptr<SimulatedDevice> m_device;
    OpenLink m_link;
};

TEST_F(AcquisitionTest, PostsEverySampleInOrderWithCodeAndSignExtendedValue)
{
    ASSERT_TRUE(m_link.stream({13, 31}, 250));
    QueueSink sink;
    CAcquisition acq(&m_link.link, &m_link.port);
    ASSERT_TRUE(acq.Start(sink));
    EXPECT_FALSE(acq.Start(sink));
    ASSERT_TRUE(sink.waitTotal(40));

    // The test pattern counts 0, 1, 2 ... per signal: nothing lost, nothing reordered.
    std::map<std::uintptr_t, std::intptr_t> next;
    for (const Posted& p : sink.take()) {
        EXPECT_EQ(p.message, 0x0401u);
        ASSERT_TRUE(p.wParam == 13 || p.wParam == 31) << p.wParam;
        auto [it, fresh] = next.try_emplace(p.wParam, p.lParam);
        EXPECT_EQ(p.lParam, it->second) << "code " << p.wParam;
        it->second = p.lParam + 1;
    }
    EXPECT_EQ(next.size(), 2u);

    EXPECT_EQ(acq.Refused(), 0u);
}

TEST_F(AcquisitionTest, WithoutAcquireMessagesAreReadAndDroppedAndAStopDoesNotEndTheThread)
{
    ASSERT_TRUE(m_link.link.ExecuteTest(&m_link.port, 0)); // no signals enabled: no stream
    QueueSink sink;
    CAcquisition acq(&m_link.link, &m_link.port);
    acq.SetAcquire(false);
    ASSERT_TRUE(acq.Start(sink));
    for (int i = 0; i < 3; ++i) sim().sendRealTime(13, std::int16_t(i));
    sim().endTest(); // stop message
    ASSERT_TRUE(eventually([&] { return acq.Received() >= 4; }));
    EXPECT_EQ(sink.total(), 0u);
    EXPECT_TRUE(acq.IsRunning());
    EXPECT_FALSE(acq.Finished());

    // Forwarding again: -1 arrives with all 32 bits set, the code zero-extended; then a stop
    // message ends the loop by itself.
    acq.SetAcquire(true);
    const std::pair<std::uint16_t, std::int16_t> marks[] = {{31, -1}, {0, -32768}, {0xFFFF, 32767}};
    for (auto [code, sample] : marks) sim().sendRealTime(code, sample);
    ASSERT_TRUE(sink.waitTotal(3));
    const std::vector<Posted> got = sink.take();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].message, WM_SIGNAL_SAMPLE);
        EXPECT_EQ(got[i].wParam, std::uintptr_t(marks[i].first));
        EXPECT_EQ(got[i].lParam, std::intptr_t(marks[i].second));
    }
    EXPECT_EQ(std::uint32_t(got[0].lParam), 0xFFFFFFFFu);
    ASSERT_TRUE(m_link.link.ExecuteTest(&m_link.port, 0));
    sim().endTest();
    EXPECT_TRUE(acq.Wait(3000));
    EXPECT_FALSE(acq.IsRunning());

    // Close after that: TestEnd still goes out, and the wait returns at once.
    sim().clearCommands();
    const auto t = Clock::now();
    EXPECT_TRUE(acq.Close());
    EXPECT_LT(msSince(t), CAcquisition::kSettleMs + 1000);
    EXPECT_EQ(m_device->kinds(), std::vector<std::uint8_t>{std::uint8_t(proto::Request::EndTest)});
}

TEST_F(AcquisitionTest, CloseWhileStreamingEndsTheTestThenTheThread)
{
    ASSERT_TRUE(m_link.stream({0, 12, 13, 30}, 1000));
    QueueSink sink;
    CAcquisition acq(&m_link.link, &m_link.port);
    ASSERT_TRUE(acq.Start(sink));
    ASSERT_TRUE(sink.waitTotal(100));
    sim().clearCommands();
    const auto t = Clock::now();
    EXPECT_TRUE(acq.Close());
    const long long ms = msSince(t);
    EXPECT_GE(ms, CAcquisition::kSettleMs);
    EXPECT_LT(ms, CAcquisition::kSettleMs + CAcquisition::kStopWaitMs);
    EXPECT_TRUE(acq.Finished());
    EXPECT_FALSE(acq.IsRunning());
    EXPECT_EQ(m_device->kinds(), std::vector<std::uint8_t>{std::uint8_t(proto::Request::EndTest)});
    EXPECT_FALSE(sim().runningTest().has_value());
}

// A sink that never returns (a user-interface thread that hangs) holds the thread: Close gives
// up after its bound and the panel goes on; the thread is joined once the sink lets go.
TEST_F(AcquisitionTest, CloseGivesUpOnAThreadThatDoesNotEnd)
{
    ASSERT_TRUE(m_link.stream({13}, 250));
    std::mutex m;
    std::condition_variable cv;
    bool release = false, entered = false;
    struct StuckSink : SampleSink
    {
        std::mutex& m;
        std::condition_variable& cv;
        bool& release;
        bool& entered;
        StuckSink(std::mutex& m_, std::condition_variable& cv_, bool& r, bool& e) : m(m_), cv(cv_), release(r), entered(e) {}
        bool Post(UINT, std::uintptr_t, std::intptr_t) override
        {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            return true;
        }
    } sink(m, cv, release, entered);
    {
        CAcquisition acq(&m_link.link, &m_link.port);
        ASSERT_TRUE(acq.Start(sink));
        ASSERT_TRUE(waitFor(m, cv, Ms(5000), [&] { return entered; }));
        const auto t = Clock::now();
        EXPECT_FALSE(acq.Close());
        EXPECT_GE(msSince(t), CAcquisition::kSettleMs + CAcquisition::kStopWaitMs);
        EXPECT_FALSE(acq.Finished());
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
    } // joins
}

TEST_F(AcquisitionTest, NothingIsPostedOnceTheSinkIsDetachedOrTheOwnerGone)
{
    ASSERT_TRUE(m_link.stream({13, 30}, 1000));
    std::atomic<int> afterGone{0};
    struct CountingSink : QueueSink
    {
        std::atomic<bool>* gone;
        std::atomic<int>* afterGone;
        bool Post(UINT m, std::uintptr_t w, std::intptr_t l) override
        {
            if (gone->load()) afterGone->fetch_add(1);
            return QueueSink::Post(m, w, l);
        }
    };
    std::atomic<bool> gone{false};
    auto first = std::make_unique<CountingSink>();
    first->gone = &gone;
    first->afterGone = &afterGone;
    QueueSink second;
    {
        CAcquisition acq(&m_link.link, &m_link.port);
        ASSERT_TRUE(acq.Start(*first));
        ASSERT_TRUE(first->waitTotal(20));
        acq.DetachSink();
        gone = true;
        first.reset(); // the panel's window is gone: any use of it would show under ASan
        const std::uint64_t refusedBefore = acq.Refused();
        ASSERT_TRUE(eventually([&] { return acq.Refused() >= refusedBefore + 20; }));
        // A sink attached later sees the thread go on: the first one was passed by.
        acq.State().attach(&second);
        ASSERT_TRUE(second.waitTotal(20));
    } // destroyed while the device streams: joined before the link goes
    EXPECT_EQ(afterGone.load(), 0);
}

// The window's queue is full: samples are dropped and counted, and the thread goes on.
TEST_F(AcquisitionTest, RefusedSamplesAreDroppedAndCounted)
{
    ASSERT_TRUE(m_link.stream({13}, 1000));
    QueueSink sink(10);
    CAcquisition acq(&m_link.link, &m_link.port);
    ASSERT_TRUE(acq.Start(sink));
    ASSERT_TRUE(eventually([&] { return acq.Refused() >= 50; }));
    EXPECT_EQ(acq.Posted(), 10u);
    EXPECT_EQ(sink.total(), 10u);
    EXPECT_TRUE(acq.IsRunning());
    EXPECT_GE(acq.Received(), acq.Posted() + acq.Refused());
}

} // namespace
