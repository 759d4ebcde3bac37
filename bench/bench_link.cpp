// The device link's throughput and latency on a pseudo-terminal, against the simulated device.
//
//   RawBytes        zero bytes from devsim through the terminal, read straight off the port's channel
//   DeviceFramesRaw devsim's real-time flood read the same way, without the message layer: the
//                   device's and the terminal's share of the frame path
//   RealTimeFrames  real-time samples from devsim (flooding) through the same terminal into GetMessageW
//   FramesBesideRaw the two in turns, a burst of each per iteration, so that both see the same load
//                   of the machine; the goal compares them (median of the iterations' ratios)
//   ParamWrite      one SendDataW round trip: median and 99th percentile
//   EchoRoundTrip   one byte echoed by a second thread through a pseudo-terminal of its own: the
//                   floor this machine sets under any round trip on a terminal
//   InProcess*      the same frames and round trips on an in-process channel pair: the message
//                   layer's own cost, without a terminal
//
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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
    double deviceFrameBytesPerSecond = 0;   // the flood read off the channel, no message layer
    double frameBytesPerSecond = 0;
    double medianRatio = 0, lowestRatio = 0;   // frame bytes per second over raw, per pair of bursts
    double medianWriteUs = 0;
    double medianEchoUs = 0;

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

// Reads `bytes` zero bytes of a raw burst off the channel; its seconds, or < 0 when the terminal stopped.
// Nothing else may read the port meanwhile (no message layer bound to it).
double rawBurst(Rig& r, std::size_t bytes)
{
    auto ch = r.port->Channel();
    std::vector<std::uint8_t> buf(64 * 1024);
    std::size_t n = 0;
    // What an earlier stream left on its way is not part of the burst.
    while (ch->read(buf.data(), buf.size(), n, 50) == tellan::link::IoStatus::Ok) {
    }
    const auto t0 = Clock::now();
    r.sim.sendRawBytes(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        if (ch->read(buf.data(), buf.size(), n, 1000) != tellan::link::IoStatus::Ok) return -1;
        got += n;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool startFlood(Rig& r, CDravo& link)
{
    CDevice* port = r.port.get();
    link.SetTimeout(2000);
    r.sim.setTestPattern(true);
    const unsigned char list[] = {1, 2, 12, 13, 30, 32};
    unsigned short reply = 0;
    const unsigned short rate = 1000;
    if (!link.SendDataW(port, 0x801, &rate, 1, &reply) || !link.ModeChange(port, 2, 2) ||
        !link.SendData(port, 0x2003, list, sizeof list, &reply) || !link.ExecuteTest(port, 0))
        return false;
    tellan::devsim::Faults flood;
    flood.flood = true;
    r.sim.setFaults(flood);
    return true;
}

void stopFlood(Rig& r, CDravo& link)
{
    r.sim.clearFaults();
    link.TestEnd(r.port.get());
    link.ModeChange(r.port.get(), 2, 0);
}

// Takes `frames` messages through GetMessageW; their seconds, or < 0 when the stream stopped.
double frameBurst(Rig& r, CDravo& link, std::size_t frames)
{
    DravoMessage msg;
    const auto t0 = Clock::now();
    for (std::size_t got = 0; got < frames;)
        if (link.GetMessageW(r.port.get(), &msg))
            ++got;
        else
            return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void RawBytes(benchmark::State& state)
{
    Rig& r = rig();   // no message layer yet: nothing else reads the port
    const std::size_t burst = 8 << 20;
    std::size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double s = rawBurst(r, burst);
        if (s < 0) {
            state.SkipWithError("the terminal stopped");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
        total += burst;
    }
    state.counters["bytes_per_s"] = double(total) / seconds;
}
BENCHMARK(RawBytes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// The device's frame flood read straight off the channel, without the message layer: what the
// device and the terminal give frames, beside what the message layer makes of them.
bool rawRequest(Rig& r, tellan::link::proto::Request kind, std::uint16_t code, std::vector<std::uint8_t> payload = {})
{
    static std::uint8_t seq = 0;
    const auto f =
        tellan::link::encodeFrame({++seq, tellan::link::proto::kClassRequest, std::uint8_t(kind), code}, payload);
    return r.port->Channel()->write(f.data(), f.size(), 1000) == tellan::link::IoStatus::Ok;
}

void DeviceFramesRaw(benchmark::State& state)
{
    Rig& r = rig();
    using tellan::link::proto::Request;
    r.sim.setTestPattern(true);
    if (!rawRequest(r, Request::SendWords, 0x801, {0x03, 0xE8}) ||
        !rawRequest(r, Request::SendData, 0x2003, {1, 2, 12, 13, 30, 32}) || !rawRequest(r, Request::StartTest, 0)) {
        state.SkipWithError("the terminal stopped");
        return;
    }
    tellan::devsim::Faults flood;
    flood.flood = true;
    r.sim.setFaults(flood);
    auto ch = r.port->Channel();
    std::vector<std::uint8_t> buf(64 * 1024);
    const std::size_t burst = 8 << 20;
    std::size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::size_t got = 0, n = 0;
        while (got < burst) {
            if (ch->read(buf.data(), buf.size(), n, 1000) != tellan::link::IoStatus::Ok) {
                state.SkipWithError("the stream stopped");
                return;
            }
            got += n;
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        total += got;
    }
    r.sim.clearFaults();
    rawRequest(r, Request::EndTest, 0);
    rawRequest(r, Request::ModeChange, 0, {2, 0});
    std::size_t n = 0;
    while (ch->read(buf.data(), buf.size(), n, 50) == tellan::link::IoStatus::Ok) {
    }
    r.deviceFrameBytesPerSecond = double(total) / seconds;
    state.counters["bytes_per_s"] = r.deviceFrameBytesPerSecond;
}
BENCHMARK(DeviceFramesRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

void RealTimeFrames(benchmark::State& state)
{
    Rig& r = rig();
    r.link = std::make_unique<CDravo>();
    CDravo& link = *r.link;
    if (!startFlood(r, link)) {
        state.SkipWithError("the device did not start its stream");
        return;
    }
    const std::size_t batch = 200000;
    std::size_t frames = 0;
    double seconds = 0;
    const auto droppedBefore = link.GetDroppedCount();
    for (auto _ : state) {
        const double s = frameBurst(r, link, batch);
        if (s < 0) {
            state.SkipWithError("the stream stopped");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
        frames += batch;
    }
    stopFlood(r, link);
    const double fps = double(frames) / seconds;
    state.counters["frames_per_s"] = fps;
    state.counters["frame_bytes_per_s"] = fps * kFrameBytes;
    state.counters["sample_bytes_per_s"] = fps * kSampleBytes;
    state.counters["dropped"] = double(link.GetDroppedCount() - droppedBefore);
}
BENCHMARK(RealTimeFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void FramesBesideRaw(benchmark::State& state)
{
    Rig& r = rig();
    r.link.reset();   // each frame burst brings its own message layer; raw bursts need none
    const std::size_t rawBytes = 8 << 20, frames = 500000;
    std::vector<double> ratios;
    double rawSeconds = 0, frameSeconds = 0;
    std::size_t rawTotal = 0, frameTotal = 0;
    unsigned long dropped = 0;   // samples the queue gave up while the reader was away
    for (auto _ : state) {
        const double rs = rawBurst(r, rawBytes);
        auto link = std::make_unique<CDravo>();
        if (rs < 0 || !startFlood(r, *link)) {
            state.SkipWithError("the terminal or the stream stopped");
            return;
        }
        const auto droppedBefore = link->GetDroppedCount();
        const double fs = frameBurst(r, *link, frames);
        dropped += link->GetDroppedCount() - droppedBefore;
        stopFlood(r, *link);
        DravoMessage msg;
        while (link->GetMessageW(r.port.get(), &msg)) {
        }
        link.reset();
        if (fs < 0) {
            state.SkipWithError("the stream stopped");
            return;
        }
        state.SetIterationTime(rs + fs);
        rawSeconds += rs;
        frameSeconds += fs;
        rawTotal += rawBytes;
        frameTotal += frames;
        ratios.push_back((double(frames) * kFrameBytes / fs) / (double(rawBytes) / rs));
    }
    std::sort(ratios.begin(), ratios.end());
    r.rawBytesPerSecond = double(rawTotal) / rawSeconds;
    r.frameBytesPerSecond = double(frameTotal) * kFrameBytes / frameSeconds;
    r.medianRatio = ratios[ratios.size() / 2];
    r.lowestRatio = ratios.front();
    state.counters["raw_bytes_per_s"] = r.rawBytesPerSecond;
    state.counters["frame_bytes_per_s"] = r.frameBytesPerSecond;
    state.counters["of_raw_rate"] = r.medianRatio;
    state.counters["lowest"] = r.lowestRatio;
    state.counters["dropped"] = double(dropped);
}
BENCHMARK(FramesBesideRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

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

void EchoRoundTrip(benchmark::State& state)
{
    int host = -1, device = -1;
    if (::openpty(&host, &device, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios raw{};
    ::tcgetattr(device, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(device, TCSANOW, &raw);
    std::thread echo([host] {
        char c = 0;
        for (;;) {
            pollfd p{host, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 || ::read(host, &c, 1) != 1 || c == 0 || ::write(host, &c, 1) != 1) return;
        }
    });
    std::vector<double> us;
    us.reserve(20000);
    bool ok = true;
    for (auto _ : state) {
        char c = 'x';
        const auto t0 = Clock::now();
        pollfd p{device, POLLIN, 0};
        ok = ok && ::write(device, &c, 1) == 1 && ::poll(&p, 1, 2000) == 1 && ::read(device, &c, 1) == 1;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const char stop = 0;
    if (::write(device, &stop, 1) != 1) ::close(host);   // ends the echo either way
    echo.join();
    ::close(device);
    ::close(host);
    if (!ok) {
        state.SkipWithError("the echo did not come back");
        return;
    }
    std::sort(us.begin(), us.end());
    rig().medianEchoUs = us[us.size() / 2];
    state.counters["median_us"] = rig().medianEchoUs;
}
BENCHMARK(EchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);

// A second device on an in-process channel, for the message layer's cost without a terminal.
struct InProcessRig
{
    tellan::devsim::Simulator sim;
    CDevRS232 port;
    CDravo link;
};

InProcessRig& inProcess()
{
    static InProcessRig r;
    static const bool ok = r.port.AttachChannel(r.sim.connect());
    if (!ok) std::abort();
    return r;
}

void InProcessFrames(benchmark::State& state)
{
    InProcessRig& r = inProcess();
    CDevice* port = &r.port;
    r.link.SetTimeout(2000);
    r.sim.setTestPattern(true);
    const unsigned char list[] = {1, 2, 12, 13, 30, 32};
    unsigned short reply = 0;
    const unsigned short rate = 1000;
    tellan::devsim::Faults flood;
    flood.flood = true;
    if (!r.link.SendDataW(port, 0x801, &rate, 1, &reply) || !r.link.ModeChange(port, 2, 2) ||
        !r.link.SendData(port, 0x2003, list, sizeof list, &reply) || !r.link.ExecuteTest(port, 0)) {
        state.SkipWithError("the device did not start its stream");
        return;
    }
    r.sim.setFaults(flood);
    const std::size_t batch = 200000;
    std::size_t frames = 0;
    double seconds = 0;
    DravoMessage msg;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (std::size_t got = 0; got < batch;)
            if (r.link.GetMessageW(port, &msg))
                ++got;
            else {
                state.SkipWithError("the stream stopped");
                return;
            }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        frames += batch;
    }
    r.sim.clearFaults();
    r.link.TestEnd(port);
    r.link.ModeChange(port, 2, 0);
    while (r.link.GetStats().queued > 0 && r.link.GetMessageW(port, &msg)) {
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.counters["frame_bytes_per_s"] = double(frames) / seconds * kFrameBytes;
}
BENCHMARK(InProcessFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void InProcessParamWrite(benchmark::State& state)
{
    InProcessRig& r = inProcess();
    std::vector<double> us;
    us.reserve(20000);
    unsigned short value = 0;
    for (auto _ : state) {
        unsigned short reply = 0;
        ++value;
        const auto t0 = Clock::now();
        const bool ok = r.link.SendDataW(&r.port, 0x820, &value, 1, &reply);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!ok) {
            state.SkipWithError("a write was not answered");
            return;
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(InProcessParamWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Rig& r = rig();
    if (r.medianRatio > 0)
        std::printf("link: frames carry %.1f MB/s, %.0f %% of the raw %.1f MB/s of the same pseudo-terminal in "
                    "turns (goal 80 %%; lowest turn %.0f %%); samples alone %.1f MB/s\n",
                    r.frameBytesPerSecond / 1e6, 100 * r.medianRatio, r.rawBytesPerSecond / 1e6, 100 * r.lowestRatio,
                    r.frameBytesPerSecond / kFrameBytes * kSampleBytes / 1e6);
    if (r.deviceFrameBytesPerSecond > 0)
        std::printf("link: the device's frames read without the message layer %.1f MB/s\n", r.deviceFrameBytesPerSecond / 1e6);
    if (r.medianWriteUs > 0)
        std::printf("link: parameter write round trip, median %.0f us (goal under 200 us); a byte echoed through a "
                    "pseudo-terminal and back takes %.0f us on this machine (the round trip is %.2f of it)\n",
                    r.medianWriteUs, r.medianEchoUs, r.medianEchoUs > 0 ? r.medianWriteUs / r.medianEchoUs : 0.0);
    return 0;
}
