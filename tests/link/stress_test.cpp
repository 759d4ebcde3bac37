// One thread reads 20,000 real-time messages while another makes 2,000 parameter writes and reads.
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"

using namespace tellan;
using tellan::test::Ms;

namespace {

// With the test pattern, the values of a signal count up by one per sample, which lets the reader
// tell a lost sample from a repeated or reordered one.
devsim::Options patterned()
{
    devsim::Options o;
    o.testPattern = true;
    return o;
}

} // namespace

class Stress : public test::DevsimTest
{
protected:
    Stress() : DevsimTest(test::Line::InProcess, patterned()) {}
};

TEST_F(Stress, ReaderBesideCommands)
{
    link->SetTimeout(2000);
    const std::vector<unsigned char> signals = {0, 1, 2, 3, 4, 7, 8, 12, 13, 30};
    std::vector<unsigned char> list = signals;
    list.push_back(32);
    ASSERT_TRUE(writeParam(0x801, 1000));   // 10,000 samples a second
    ASSERT_TRUE(link->ModeChange(port.get(), 2, 2));
    unsigned short reply = 0;
    ASSERT_TRUE(link->SendData(port.get(), 0x2003, list.data(), int(list.size()), &reply));
    ASSERT_TRUE(link->ExecuteTest(port.get(), 0));

    constexpr int kSamples = 20000;
    std::atomic<bool> drain{false};
    std::atomic<int> got{0};
    std::map<unsigned short, std::uint16_t> last;
    std::uint64_t gaps = 0, backwards = 0, others = 0;
    std::thread reader([&] {
        bool stalled = false;
        for (;;) {
            DravoMessage m;
            if (drain.load() && link->GetStats().queued == 0) break;   // the stream has stopped, the queue is empty
            if (!link->GetMessageW(port.get(), &m)) continue;
            if (m.bytes[5] != 0xFE) {
                ++others;
                continue;
            }
            unsigned short code = 0;
            const auto v = std::uint16_t(CDravo::GetRT(&m, &code));
            auto it = last.find(code);
            if (it != last.end()) {
                const auto step = std::uint16_t(v - it->second);
                if (step == 0 || step >= 0x8000)
                    ++backwards;
                else
                    gaps += step - 1u;
            }
            last[code] = v;
            if (++got == kSamples / 2 && !stalled) {
                stalled = true;
                // A stall: the reader looks away until the queue overflows.
                const auto t0 = test::SteadyClock::now();
                while (link->GetDroppedCount() == 0 && test::elapsedMs(t0) < 10000) std::this_thread::sleep_for(Ms(1));
            }
        }
    });

    int wrong = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto code = std::uint16_t(0x900 + i % 64);
        const auto value = std::uint16_t(i * 37);
        if (!writeParam(code, value)) ++wrong;
        if (readParam(code) != value) ++wrong;
    }
    const auto t0 = test::SteadyClock::now();
    while (got.load() < kSamples && test::elapsedMs(t0) < 20000) std::this_thread::sleep_for(Ms(10));
    EXPECT_TRUE(link->ModeChange(port.get(), 2, 0));   // the stream stops; what is on its way is read
    EXPECT_TRUE(sync());                                // and all of it has come
    drain = true;
    reader.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_GE(got.load(), kSamples);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(others, 0u);
    EXPECT_EQ(last.size(), signals.size());
    // Every missing sample is accounted for: dropped by the host's full queue or by the device.
    const std::uint64_t hostDrops = link->GetDroppedCount();
    EXPECT_GT(hostDrops, 0u);
    EXPECT_EQ(gaps, hostDrops + sim.stats().samplesDropped);
    EXPECT_EQ(sim.paramWrites().size(), 1000u + 1u);
}
