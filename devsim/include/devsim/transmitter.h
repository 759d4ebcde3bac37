// What the simulated device sends, in which order and how fast: answers and messages (in order,
// none before its time), the real-time stream at its timer rate, raw bursts; through the fault
// filter, paced like a serial line.  No threads and no clock of its own: the caller passes the
// time, so tests step it by hand.
//
//     Transmitter tx(model, filter);
//     tx.queue(answer, now);
//     auto wake = tx.generate(now);              // samples due by now
//     auto bytes = tx.ready(now, wake);          // what may go now
//     tx.sent(line.write(bytes));                // what the line took
//
// Answers go ahead of waiting samples, and never more than about 50 ms of the line's bytes wait
// in front of them, whatever slows the line (its pacing or the delay fault).
//
// With a replay source (replay.h) the stream's samples are the recording's rows instead of the
// waveforms: it begins again whenever a test starts afresh, and a recorded sample is never
// dropped: when the line cannot carry them at the asked speed, the replay falls behind.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "devsim/faults.h"
#include "devsim/model.h"
#include "devsim/replay.h"
#include "link/frame.h"

namespace tellan::devsim {

class Transmitter
{
public:
    using Clock = std::chrono::steady_clock;
    using Frame = std::vector<std::uint8_t>;

    static constexpr std::size_t kStreamQueueFrames = 256;   // samples waiting for the line at most
    static constexpr std::size_t kOutChunk = 16 * 1024;      // bytes committed to the line at most

    struct Counters
    {
        std::uint64_t samplesSent = 0;
        std::uint64_t samplesDropped = 0;   // the line could not carry them
        std::uint64_t samplesCleared = 0;   // still waiting when their stream ended: never sent
        std::uint64_t bytesSent = 0;
    };

    Transmitter(DeviceModel& model, FaultFilter& filter);

    // An answer or message, sent after those queued before it and not before `when`.
    void queue(Frame frame, Clock::time_point when);
    // `count` zero bytes, unframed, after everything else (the benchmark's raw rate).
    void sendRaw(std::size_t count);
    // Byte pacing of a serial line; 0: as fast as the line takes them.
    void setBytesPerSecond(unsigned bytesPerSecond, Clock::time_point now);
    unsigned bytesPerSecond() const { return m_bytesPerSecond; }
    // The filter's faults changed: the delay fault counts afresh.
    void faultsChanged();
    // Serves the stream from a recording (null: from the device's waveforms again).
    void setReplay(std::unique_ptr<ReplaySource> source);
    const ReplaySource* replay() const { return m_replay.get(); }

    // Makes the stream's samples due by `now`; returns when the next ones are (max: no stream).
    Clock::time_point generate(Clock::time_point now);
    // The bytes that may go now, at most; lowers `wake` to when more may go.
    std::span<const std::uint8_t> ready(Clock::time_point now, Clock::time_point& wake);
    // The line took the first `n` bytes of ready().
    void sent(std::size_t n);
    // The host went away: nothing that waits is sent.
    void clear();

    const Counters& counters() const { return m_counters; }
    // Samples that may wait (about 100 ms of a slow line) and bytes committed ahead of an answer
    // (about 50 ms of it).
    std::size_t streamCap() const;
    std::size_t outTarget() const;

private:
    static constexpr std::size_t kRealTimeFrame = link::proto::kMinFrame + 4;
    using RealTimeFrame = std::array<std::uint8_t, kRealTimeFrame>;
    struct Timed
    {
        Frame bytes;
        Clock::time_point notBefore;
    };

    double lineRate() const;   // bytes per second the line carries at most; 0: unbounded
    void refill(Clock::time_point now);
    void generateTick();
    bool replaying() const;
    bool pullReplay(Clock::time_point now);
    void clearStream();
    std::size_t streamWaiting() const { return m_stream.size() - m_streamHead; }
    void sendStream(std::size_t target);
    static void encodeSample(RealTimeFrame& f, std::uint16_t code, std::int16_t v);

    DeviceModel& m_model;
    FaultFilter& m_filter;
    Counters m_counters;

    std::deque<Timed> m_control;
    // Samples waiting, from m_streamHead on; contiguous, so that the line takes them in one append.
    std::vector<RealTimeFrame> m_stream;
    std::size_t m_streamHead = 0;
    std::size_t m_rawPending = 0;
    std::unique_ptr<ReplaySource> m_replay;
    std::vector<std::uint8_t> m_out;   // bytes on their way, faults applied
    std::size_t m_outPos = 0;

    // Stream timing.
    bool m_wasStreaming = false;
    std::uint64_t m_epoch = 0;
    Clock::time_point m_streamStart;
    std::uint64_t m_tick = 0;
    unsigned m_tickRate = 0;

    // Pacing and the delay fault.
    unsigned m_bytesPerSecond = 0;
    double m_tokens = 0;
    Clock::time_point m_tokenTime;
    std::uint64_t m_sentSinceFaults = 0;
    std::optional<Clock::time_point> m_pauseUntil;
};

} // namespace tellan::devsim
