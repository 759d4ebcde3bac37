// tellan watch: the live values of the signals, once a second, as a table for a person to read
// (tellan stream records them for programs).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tellan/recorder.h"
#include "tellan/session.h"

namespace tellan::cli {

struct WatchOptions
{
    std::vector<SignalInfo> signals;
    unsigned rate = 250;          // timer rate, samples per second of each signal
    bool raw = false;             // the device's raw mode, shown in raw units
    double duration = 0;          // seconds; 0: until stopped
    double interval = 1.0;        // seconds between tables
};

// The last sample of one signal and how many came.
struct LiveValue
{
    bool seen = false;
    short raw = 0;
    std::uint64_t samples = 0;
};

// One table: a line per signal, "  name  value unit  (n samples)", the value calibrated with the
// signal's factor and precision, or the raw sample in its raw unit; "-" before the first sample.
std::string formatLiveValues(const std::vector<SignalInfo>& signals, const std::vector<LiveValue>& values, bool raw);

class Watcher
{
public:
    // `stop` is polled (set from a signal handler); the tables go to `out`.
    Watcher(PortSpec port, WatchOptions options, std::FILE* out, const volatile std::sig_atomic_t* stop);
    // Shows the values until the duration ends or `stop` is set; returns the exit code: the port
    // must open (else kExitPort), the device answer and stream and stay (else kExitDevice).
    int run();

private:
    bool show(const std::string& text);

    PortSpec m_port;
    WatchOptions m_opt;
    std::FILE* m_out;
    const volatile std::sig_atomic_t* m_stop;
};

} // namespace tellan::cli
