// tellan stream writing CSV from a flooding simulated device: the samples written to the file per
// second beside the real-time frames the link delivered in the same run.  Goal: the writer keeps
// up (at least 90 % of the frames the link delivers end up as rows; drops are counted in the
// trailer, never silent).
//
//   StreamToCsv/<signals>   one recording of a fixed duration per iteration into a temporary file;
//                           the file is read back after each: its rows and its trailer must be
//                           what the recorder counted, else the run fails
//   LinkOnly                the same stream taken off the link and counted, nothing written: what
//                           a reader that does no work at all keeps up with on this machine
//
// Counters: written_of_delivered_pct = rows in the files / real-time frames the link received in
// the same recordings (drops included); not_written_nor_dropped = frames received but neither a
// row nor a drop: those still queued when the duration ended.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "devsim/simulator.h"
#include "link/dravo.h"
#include "tellan/recorder.h"

namespace {

using tellan::cli::SignalInfo;

struct FileCount
{
    std::uint64_t rows = 0;
    std::string trailer;
};

// The data rows of a recording (every line that is not a "# " line, but the column line) and
// its trailer line.
FileCount countFile(std::FILE* f)
{
    FileCount c;
    std::rewind(f);
    std::string line;
    char buf[1 << 16];
    bool columns = false;
    auto take = [&] {
        if (line.rfind("# ", 0) == 0) {
            if (line.rfind("# end:", 0) == 0) c.trailer = line;
        } else if (!columns) {
            columns = true;   // time,code,raw,value
        } else {
            ++c.rows;
        }
        line.clear();
    };
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        const char* p = buf;
        const char* end = buf + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl) {
                line.append(p, end);
                break;
            }
            if (line.empty() && nl - p > 2 && p[0] != '#' && columns) {
                ++c.rows;   // the common case, without copying the row
            } else {
                line.append(p, nl);
                take();
            }
            p = nl + 1;
        }
    }
    return c;
}

std::vector<SignalInfo> signals(int n)
{
    // Flow, O2, CO2 and mouth pressure, as CalibPFT.ini configures them.
    const SignalInfo all[] = {
        {30, true, "0x001e", "Flow (turbine)", "l/s", "ml/s", 0.001, 3},
        {13, true, "0x000d", "O2", "%", "0.01 %", 0.01, 2},
        {12, true, "0x000c", "CO2", "%", "0.01 %", 0.01, 2},
        {0, true, "0x0000", "Mouth pressure", "cmH2O", "0.1 cmH2O", 0.1, 1},
    };
    return {all, all + n};
}

void StreamToCsv(benchmark::State& state)
{
    ::setenv("TELLAN_PORTMAP", "/nonexistent/Ports.ini", 1);
    tellan::devsim::Options o;
    o.faults.flood = true;
    tellan::devsim::Simulator sim(o);
    if (!sim.start()) {
        state.SkipWithError("the simulated device did not start");
        return;
    }
    tellan::cli::PortSpec port;
    port.path = port.text = sim.slavePath();

    double samples = 0, delivered = 0, drops = 0, seconds = 0, bytes = 0, unaccounted = 0;
    for (auto _ : state) {
        std::FILE* out = std::tmpfile();
        tellan::cli::StreamOptions opt;
        opt.signals = signals(int(state.range(0)));
        opt.rate = 1000;
        opt.duration = 2.0;
        tellan::cli::Recorder rec(port, opt, out, nullptr);
        if (rec.run() != 0) {
            state.SkipWithError("the recording failed");
            std::fclose(out);
            return;
        }
        const auto& s = rec.stats();
        bytes += double(std::ftell(out));
        state.PauseTiming();
        const FileCount file = countFile(out);
        std::fclose(out);
        state.ResumeTiming();
        const std::string counted =
            " samples=" + std::to_string(s.samples) + " drops=" + std::to_string(s.drops) + " ";
        if (file.rows != s.samples || file.trailer.find(counted) == std::string::npos) {
            state.SkipWithError(("the file holds " + std::to_string(file.rows) + " rows and \"" + file.trailer +
                                 "\", the recorder counted" + counted)
                                    .c_str());
            return;
        }
        samples += double(file.rows);
        delivered += double(s.delivered);
        drops += double(s.drops);
        unaccounted += double(s.delivered) - double(s.samples) - double(s.drops);
        seconds += s.seconds;
    }
    state.counters["csv_samples_per_s"] = samples / seconds;
    state.counters["link_frames_per_s"] = delivered / seconds;
    state.counters["written_of_delivered_pct"] = delivered > 0 ? 100.0 * samples / delivered : 0.0;
    state.counters["drops"] = drops;
    state.counters["not_written_nor_dropped"] = unaccounted;
    state.counters["csv_MB_per_s"] = bytes / seconds / 1e6;
}
void LinkOnly(benchmark::State& state)
{
    ::setenv("TELLAN_PORTMAP", "/nonexistent/Ports.ini", 1);
    tellan::devsim::Options o;
    o.faults.flood = true;
    tellan::devsim::Simulator sim(o);
    tellan::cli::PortSpec port;
    port.path = port.text = sim.slavePath();
    tellan::cli::Session s;
    if (!sim.start() || !(port.path = sim.slavePath(), s.open(port)) || !s.begin()) {
        state.SkipWithError("no link to the simulated device");
        return;
    }
    const unsigned char list[] = {30, 32};
    unsigned short reply = 0;
    if (!s.link()->ModeChange(s.port(), 2, 2) || !s.link()->SendData(s.port(), 0x2003, list, sizeof list, &reply) ||
        !s.link()->ExecuteTest(s.port(), 0)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    double frames = 0, seconds = 0;
    const DravoStats before = s.link()->GetStats();
    for (auto _ : state) {
        DravoMessage msg;
        const auto t0 = std::chrono::steady_clock::now(), end = t0 + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end)
            if (s.link()->GetMessageW(s.port(), &msg)) ++frames;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const DravoStats after = s.link()->GetStats();
    const double delivered = double(after.messages - before.messages);
    state.counters["taken_per_s"] = frames / seconds;
    state.counters["link_frames_per_s"] = delivered / seconds;
    state.counters["taken_of_delivered_pct"] = delivered > 0 ? 100.0 * frames / delivered : 0.0;
}
BENCHMARK(LinkOnly)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(StreamToCsv)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
