// tellan stream: live samples as CSV with a self-describing header (format in recording.md).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tellan/identity.h"
#include "tellan/session.h"

namespace tellan::cli {

// What a recording says about one signal: its configuration in CalibPFT.ini.
struct SignalInfo
{
    unsigned code = 0;
    bool configured = false;   // found in CalibPFT.ini; otherwise factor 1, precision 0
    std::string key, name, unit, rawUnit;
    double factor = 1.0;       // value = factor x raw
    int precision = 0;         // decimals of the value column
};

// The signals of the given codes, or with none given the enabled ones of CalibPFT.ini in file
// order.  Empty, and *error set, when there are none to stream.
std::vector<SignalInfo> loadSignals(const std::vector<unsigned>& codes, std::string* error);
// The timer rate stored for the control panel ("Timer rate" of "Control Panel Settings", 250).
unsigned storedTimerRate();
// Asks the device for the stream as the control panel does: the enabled-signal list, the timer
// rate, test 0 and the mode (raw, or with its gains and base line).  True when all succeeded.
bool startStreaming(Session& s, const std::vector<SignalInfo>& signals, unsigned rate, bool raw);
// The device ended its test by itself: starts it again.
bool restartStreaming(Session& s, bool raw);

// Writes the recording: header, rows, gap and note lines, trailer.  Buffered; every line is
// whole when it reaches the file.
class CsvWriter
{
public:
    explicit CsvWriter(std::FILE* out);
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    struct Header
    {
        std::string program, start, port, mode;
        Identity identity;
        unsigned rate = 0;
        std::vector<SignalInfo> signals;
    };
    void header(const Header& h);
    void row(std::int64_t microseconds, const SignalInfo& signal, short raw);
    void gap(double from, double to, const std::string& reason);
    void note(double at, const std::string& text);
    struct Trailer
    {
        std::string end, reason;
        double duration = 0;
        std::uint64_t samples = 0, drops = 0, linkErrors = 0, gaps = 0;
    };
    void trailer(const Trailer& t);
    // Hands the buffered lines to the file (and to the disk when `sync`); false after any
    // write error.
    bool flush(bool sync = false);
    bool ok() const { return m_ok; }

private:
    void put(std::string_view s);
    void drain();

    std::FILE* m_out;
    std::vector<char> m_buf;
    std::size_t m_used = 0;
    bool m_ok = true;
};

struct StreamOptions
{
    std::vector<SignalInfo> signals;
    unsigned rate = 250;          // timer rate, samples per second of each signal
    bool raw = false;             // the device's raw mode: no gains or base line applied
    double duration = 0;          // seconds; 0: until stopped
    bool reconnect = false;       // wait for the same device after it vanished
    bool progress = false;        // a progress line on standard error
};

enum class EndReason
{
    Duration,      // the duration ran out
    Stopped,       // SIGINT or SIGTERM
    DeviceLost,    // the device vanished and did not come back
    Refused,       // the device did not start the stream
    WriteError,    // the output could not be written
};
const char* endReasonName(EndReason r);

struct StreamStats
{
    std::uint64_t samples = 0;     // rows written
    std::uint64_t delivered = 0;   // real-time messages the link received
    std::uint64_t drops = 0;       // samples the link had to drop (its queue was full)
    std::uint64_t linkErrors = 0;  // damaged frames and failed requests
    std::uint64_t gaps = 0;
    double seconds = 0;
    EndReason reason = EndReason::Duration;
};

class RowPipe;

class Recorder
{
public:
    // `stop` is polled (set from a signal handler); `out` receives the CSV.
    Recorder(PortSpec port, StreamOptions options, std::FILE* out, const volatile std::sig_atomic_t* stop);
    // Records until the duration ends, `stop` is set or the device is lost for good; returns
    // the exit code.  The port must open (else kExitPort) and the device answer (else kExitDevice).
    int run();
    const StreamStats& stats() const { return m_stats; }

private:
    bool startStream(Session& s);
    bool stopRequested() const { return m_stop && *m_stop; }
    bool waitForDevice(Session& s, double& now);
    void progress(bool last);
    double elapsed() const;
    void addLinkStats(const Session& s);
    void note(double at, std::string text);

    PortSpec m_port;
    StreamOptions m_opt;
    CsvWriter m_csv;
    RowPipe* m_pipe = nullptr;             // while recording: rows and lines go through it
    const volatile std::sig_atomic_t* m_stop;
    StreamStats m_stats;
    Identity m_identity;
    std::vector<int> m_index;              // signal code -> index in m_opt.signals, or -1
    std::int64_t m_start = 0;              // steady clock, ns
    std::int64_t m_lastProgress = 0;
    std::int64_t m_prevAt = 0;             // the last progress line: when, and the samples then
    std::uint64_t m_prevSamples = 0;
    std::uint64_t m_baseDelivered = 0, m_baseDrops = 0, m_baseErrors = 0;   // of sessions closed
};

} // namespace tellan::cli
