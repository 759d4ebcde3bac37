// Replay of a recording made by `tellan stream` (tools/tellan/recording.md): the recording read
// into memory, and the source the transmitter draws the stream's samples from instead of the
// waveforms.  No threads and no clock of its own: the caller passes the time.
//
//     std::string error;
//     auto rec = loadRecording("session.csv", &error);   // "session.csv:12: ..." when bad
//     ReplaySource src(rec, {.speed = 2});
//     src.restart(now);                                   // the host started a test
//     ReplaySample s;
//     while (src.next(now, enabled, s)) send(s.code, s.raw);
//     auto wake = src.nextDue();
//
// The recorded raw values are sent unchanged, in file order, each when its recorded time divided
// by the speed has passed since the test started.  The host's timer rate and mode do not change
// them: the samples already are what the recorded device sent.  Rows of a signal the host has not
// enabled are passed over; an enabled signal that the recording lacks stays silent.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace tellan::devsim {

struct Recording
{
    // One row, packed: microseconds since the recording's start (40 bits, 12 days), the signal
    // code and the raw sample.  A long field session keeps 8 bytes a sample.
    class Row
    {
    public:
        static constexpr std::int64_t kMaxMicros = (std::int64_t(1) << 40) - 1;
        Row(std::int64_t micros, std::uint8_t code, std::int16_t raw)
            : m_bits(std::uint64_t(micros) << 24 | std::uint64_t(code) << 16 | std::uint16_t(raw))
        {
        }
        std::int64_t micros() const { return std::int64_t(m_bits >> 24); }
        std::uint8_t code() const { return std::uint8_t(m_bits >> 16); }
        std::int16_t raw() const { return std::int16_t(std::uint16_t(m_bits)); }

    private:
        std::uint64_t m_bits;
    };
    // The device was away from `fromMicros` to `toMicros`; the rows from index `row` on follow it.
    struct Gap
    {
        std::size_t row = 0;
        std::int64_t fromMicros = 0, toMicros = 0;
    };

    unsigned rate = 0;                     // "# rate:", ticks per second when it was recorded
    std::vector<std::uint8_t> codes;       // "# signal:" codes, in the device's sending order
    std::string mode;                      // "# mode:", as written ("calibrated", "raw")
    std::vector<Row> rows;
    std::vector<Gap> gaps;
    bool complete = false;                 // the "# end:" trailer was there (else: cut short)

    // The time of the last row, in seconds (0 without rows).
    double duration() const { return rows.empty() ? 0.0 : double(rows.back().micros()) / 1e6; }
};

// Reads a recording from `in`; `name` names it in messages.  Null, and *error set to
// "NAME:LINE: what is wrong", for a file that is not a tellan-stream 1 recording or has a bad
// line.  Lines after the trailer are not read; "# note:" and comment lines of later versions are
// passed over.
std::shared_ptr<const Recording> parseRecording(std::istream& in, const std::string& name, std::string* error);
// The same from a file; also says when the file is missing, not a regular file or unreadable.
std::shared_ptr<const Recording> loadRecording(const std::string& path, std::string* error);

enum class GapReplay
{
    Pause,   // the stream pauses as long as the device was away (divided by the speed)
    Skip,    // the rows after a gap follow at once
};

struct ReplayOptions
{
    double speed = 1.0;                    // 2: twice as fast as recorded
    GapReplay gaps = GapReplay::Pause;
};

struct ReplaySample
{
    std::uint8_t code = 0;
    std::int16_t raw = 0;
};

class ReplaySource
{
public:
    using Clock = std::chrono::steady_clock;

    ReplaySource(std::shared_ptr<const Recording> recording, ReplayOptions options);

    // A test started: the recording begins again from its first row, with time 0 at `now`.
    void restart(Clock::time_point now);
    // The next row due by `now` whose signal is enabled: true and `out` set.  Rows due of other
    // signals are passed over (and counted).  False when none is due.
    bool next(Clock::time_point now, const std::bitset<32>& enabled, ReplaySample& out);
    // When the next row is due; max() once every row has been taken.
    Clock::time_point nextDue() const;
    bool finished() const { return m_pos >= m_rec->rows.size(); }

    const Recording& recording() const { return *m_rec; }
    const ReplayOptions& options() const { return m_opt; }
    std::size_t position() const { return m_pos; }        // rows taken since the last restart
    std::uint64_t passedOver() const { return m_passedOver; }   // rows of signals not enabled, ever
    std::uint64_t restarts() const { return m_restarts; }

private:
    Clock::time_point due(std::size_t row) const;
    void passGaps();

    std::shared_ptr<const Recording> m_rec;
    ReplayOptions m_opt;
    Clock::time_point m_start{};
    std::size_t m_pos = 0;
    std::size_t m_nextGap = 0;
    std::int64_t m_skipped = 0;            // microseconds of gaps skipped before m_pos
    std::uint64_t m_passedOver = 0;
    std::uint64_t m_restarts = 0;
    bool m_started = false;
};

} // namespace tellan::devsim
