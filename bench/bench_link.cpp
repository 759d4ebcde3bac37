// The device link's throughput and latency on a pseudo-terminal, against the simulated device.
//
//   RawBytes        zero bytes from devsim through the terminal, read straight off the port's channel
//   RealTimeFrames  real-time samples from devsim (flooding) through the same terminal into GetMessageW
//   ParamWrite      one SendDataW round trip: median and 99th percentile
//
// The summary line compares the frames' bytes per second with the raw rate of the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "link/dravo.h"
#include "link/frame.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameBytes = tellan::link::proto::kMinFrame + 4;   // one real-time sample on the wire
constexpr double kSampleBytes = 4;                                   // its signal code and value

// One device and one port for the whole run: every figure is of the same terminal pair.
struct Rig
{
    tellan::devsim::Simulator sim;
    std::unique_ptr<tellan::devsim::ScopedPort> portMap;
    std::unique_ptr<CDevRS232> port;
    std::unique_ptr<CDravo> link;
    double rawBytesPerSecond = 0;
    double frameBytesPerSecond = 0;
    double medianWriteUs = 0;

    bool open()
    {
        ::setenv("TELLAN_PORTMAP", "/nonexistent/Ports.ini", 1);
        if (!sim.start()) return false;
        portMap = std::make_unique<tellan::devsim::ScopedPort>("COM3", sim.slavePath());
        port = std::make_unique<CDevRS232>();
        return port->OpenDevice(3, 3, 8192, 8192);
    }
};

Rig& rig()
{
    static Rig r;
    static const bool ok = r.open();
    if (!ok) std::abort();
    return r;
}

void RawBytes(benchmark::State& state)
{
    Rig& r = rig();
    auto ch = r.port->Channel();   // no message layer yet: nothing else reads the port
    std::vector<std::uint8_t> buf(64 * 1024);
    const std::size_t burst = 8 << 20;
    std::size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        r.sim.sendRawBytes(burst);
        std::size_t got = 0;
        while (got < burst) {
            std::size_t n = 0;
            if (ch->read(buf.data(), buf.size(), n, 1000) != tellan::link::IoStatus::Ok) {
                state.SkipWithError("the terminal stopped");
                return;
            }
            got += n;
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        total += got;
    }
    r.rawBytesPerSecond = double(total) / seconds;
    state.counters["bytes_per_s"] = r.rawBytesPerSecond;
}
BENCHMARK(RawBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void RealTimeFrames(benchmark::State& state)
{
    Rig& r = rig();
    r.link = std::make_unique<CDravo>();
    CDravo& link = *r.link;
    CDevice* port = r.port.get();
    link.SetTimeout(2000);
    r.sim.setTestPattern(true);
    const unsigned char list[] = {1, 2, 12, 13, 30, 32};
    unsigned short reply = 0;
    const unsigned short rate = 1000;
    if (!link.SendDataW(port, 0x801, &rate, 1, &reply) || !link.ModeChange(port, 2, 2) ||
        !link.SendData(port, 0x2003, list, sizeof list, &reply) || !link.ExecuteTest(port, 0)) {
        state.SkipWithError("the device did not start its stream");
        return;
    }
    tellan::devsim::Faults flood;
    flood.flood = true;
    r.sim.setFaults(flood);

    const std::size_t batch = 200000;
    std::size_t frames = 0;
    double seconds = 0;
    const auto droppedBefore = link.GetDroppedCount();
    DravoMessage msg;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::size_t got = 0;
        while (got < batch) {
            if (link.GetMessageW(port, &msg)) ++got;
            else {
                state.SkipWithError("the stream stopped");
                return;
            }
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        frames += got;
    }
    r.sim.clearFaults();
    link.TestEnd(port);
    const double fps = double(frames) / seconds;
    r.frameBytesPerSecond = fps * kFrameBytes;
    state.counters["frames_per_s"] = fps;
    state.counters["frame_bytes_per_s"] = r.frameBytesPerSecond;
    state.counters["sample_bytes_per_s"] = fps * kSampleBytes;
    state.counters["dropped"] = double(link.GetDroppedCount() - droppedBefore);
    if (r.rawBytesPerSecond > 0) state.counters["of_raw_rate"] = r.frameBytesPerSecond / r.rawBytesPerSecond;
}
BENCHMARK(RealTimeFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void ParamWrite(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.link) r.link = std::make_unique<CDravo>();
    CDravo& link = *r.link;
    CDevice* port = r.port.get();
    // Let what the stream left on its way drain first.
    DravoMessage msg;
    while (link.GetMessageW(port, &msg)) {
    }
    std::vector<double> us;
    us.reserve(20000);
    unsigned short value = 0;
    for (auto _ : state) {
        unsigned short reply = 0;
        ++value;
        const auto t0 = Clock::now();
        const bool ok = link.SendDataW(port, 0x820, &value, 1, &reply);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!ok) {
            state.SkipWithError("a write was not answered");
            return;
        }
    }
    std::sort(us.begin(), us.end());
    r.medianWriteUs = us[us.size() / 2];
    state.counters["median_us"] = r.medianWriteUs;
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(ParamWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Rig& r = rig();
    if (r.rawBytesPerSecond > 0 && r.frameBytesPerSecond > 0)
        std::printf("link: frames carry %.1f MB/s, %.0f %% of the raw %.1f MB/s of the same pseudo-terminal "
                    "(goal 80 %%); samples alone %.1f MB/s\n",
                    r.frameBytesPerSecond / 1e6, 100 * r.frameBytesPerSecond / r.rawBytesPerSecond,
                    r.rawBytesPerSecond / 1e6, r.frameBytesPerSecond / kFrameBytes * kSampleBytes / 1e6);
    if (r.medianWriteUs > 0)
        std::printf("link: parameter write round trip, median %.0f us (goal under 200 us)\n", r.medianWriteUs);
    return 0;
}
