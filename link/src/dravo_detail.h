// Inside the message layer (private): the queue of unsolicited messages, the receiver of one open
// channel, the retry engine that pairs requests with answers, and program transmission.  CDravo
// (dravo.cpp) binds them to the port objects its callers pass.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link/channel.h"
#include "link/dravo.h"
#include "link/frame.h"
#include "link_export.h"

namespace tellan::link::detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Outcome
{
    Accepted,
    Refused,     // NAK: reply holds the device's code
    NoAnswer,
    LinkDown,
    BadCall,
};

struct Answer
{
    Outcome outcome = Outcome::NoAnswer;
    std::uint16_t reply = proto::kReplyNoAnswer;
    std::vector<std::uint8_t> data;   // after the reply code
};

// Time between retransmissions of an unanswered request: a few round trips as measured on this
// link plus the time the line needs for the request and its answer, at most a quarter of the
// time-out and at most 250 ms, at least 10 ms.  A pseudo-terminal answers in microseconds, a 9600
// baud line needs a millisecond a byte; retrying too early costs only a duplicate the device
// answers from memory.
inline milliseconds retryInterval(unsigned long timeoutMs, double srttMs, long bitsPerSecond, std::size_t bytes)
{
    const double bitsPerMs = bitsPerSecond > 0 ? double(bitsPerSecond) / 1000 : 9.6;
    double ms = 3 * srttMs + double(bytes) * 10 / bitsPerMs;   // 8N1: ten bits a byte
    ms = std::min({ms, double(timeoutMs) / 4, 250.0});
    return milliseconds(std::max(10L, long(ms)));
}

// Which message a full queue gives up when another arrives: the oldest real-time sample, the
// arriving one included, so that stop messages and error replies outlive samples; when there is
// no sample at all, the oldest message.  `isSample(i)` tells whether the i-th oldest of the
// `count` queued messages is a sample.  Returns an index below `count`, or `count` for the
// arriving message itself.
template <class IsSample>
std::size_t messageToDrop(std::size_t count, IsSample&& isSample, bool arrivingIsSample)
{
    for (std::size_t i = 0; i < count; ++i)
        if (isSample(i)) return i;
    return arrivingIsSample ? count : 0;
}

inline bool isRealTime(std::uint8_t cls, std::uint8_t kind)
{
    return cls == proto::kClassMessage && kind == proto::kRealTime;
}

// The bounded queue of unsolicited messages: a ring of fixed capacity that keeps arrival order
// and, when full, drops by messageToDrop().
class LINK_EXPORT MessageRing
{
public:
    explicit MessageRing(std::size_t capacity);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::size_t capacity() const { return m_slots.size(); }
    // The ring counts as full at `limit` messages (at most its capacity, at least its size): room
    // that messages taken out but not yet read still occupy.
    void setLimit(std::size_t limit) { m_limit = std::clamp(limit, m_count, m_slots.size()); }

    // Queues a received frame (header and payload, at most DravoMessage::kSize bytes); counts in
    // `dropped` a message given up to make room, which may be this one.
    void push(std::span<const std::uint8_t> message, std::uint64_t& dropped);
    // Queues messages in order, as one push each; while there is room, in whole runs.
    void push(std::span<const DravoMessage> messages, std::uint64_t& dropped);
    // Takes up to `max` of the oldest messages, in order.
    std::size_t pop(DravoMessage* out, std::size_t max);

private:
    // The slot of the i-th oldest message (i below the capacity): no division per message.
    std::size_t slot(std::size_t i) const
    {
        const std::size_t s = m_head + i;
        return s >= m_slots.size() ? s - m_slots.size() : s;
    }
    DravoMessage& at(std::size_t i) { return m_slots[slot(i)]; }
    void pushOne(const DravoMessage& m, std::uint64_t& dropped);
    void erase(std::size_t k);

    std::vector<DravoMessage> m_slots;
    std::size_t m_head = 0, m_count = 0, m_limit = 0;
};

// Link-level counters a receiver keeps (the others are the retry engine's).
struct ReceiverStats
{
    std::uint64_t staleAnswers = 0, messages = 0, droppedMessages = 0, badFrames = 0, skippedBytes = 0, oversized = 0,
                  malformed = 0;
    ReceiverStats& operator+=(const ReceiverStats& o);
};

// The receiver thread of one open channel and everything its callers wait for: it routes the
// answer of the request in flight to the waiting caller and queues unsolicited messages.
class Receiver
{
public:
    static constexpr int kIdleMs = 500;   // the receiver's wait on a quiet line

    explicit Receiver(std::shared_ptr<ByteChannel> channel);
    ~Receiver();   // stops and joins the thread
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    const std::shared_ptr<ByteChannel>& channel() const { return m_ch; }

    // The caller's side of one request: expect the answer with this sequence number and code.
    // False when the link is down already.
    bool expect(std::uint8_t seq, std::uint16_t code);
    void forget();   // no answer is awaited any more
    enum class Wait
    {
        Answered,
        Dead,
        TimedOut,
    };
    // Waits for the awaited answer until `until`; on Answered moves it into `out`.
    Wait waitAnswer(Clock::time_point until, Answer& out);

    // The reader's side.  A message of the batch in hand, if any: no lock, no wait.
    bool takeBatched(DravoMessage& out);
    // The next message, waiting at most `wait`.  False when none came.
    bool take(DravoMessage& out, milliseconds wait);
    bool dead() const { return m_deadFlag.load(std::memory_order_acquire); }

    // Forget undecoded input before the next lot of bytes (a hard reset).
    void resetDecoder() { m_resetDecoder.store(true); }

    ReceiverStats stats() const;
    std::size_t queued() const;   // waiting in the queue and in the reader's batch

private:
    struct Received
    {
        FrameHeader header;
        std::vector<std::uint8_t> payload;
    };

    void run();
    bool route(const Received& a);   // with m_mutex held

    std::shared_ptr<ByteChannel> m_ch;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_resetDecoder{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_answerCv, m_msgCv;
    bool m_dead = false;
    std::atomic<bool> m_deadFlag{false};   // m_dead, for the reader's look without the lock
    bool m_waiting = false;
    bool m_haveAnswer = false;
    std::uint8_t m_wantSeq = 0;
    std::uint16_t m_wantCode = 0;
    Answer m_answer;
    MessageRing m_queue{CDravo::kQueueCapacity};
    ReceiverStats m_stats;

    // The reader's share: messages taken from the queue in one go, so that the receiver and the
    // reader meet on the mutex once per batch instead of once per message.  Only the one reader
    // (serialised by CDravo) touches the batch.
    static constexpr std::size_t kBatch = 256;
    std::array<DravoMessage, kBatch> m_batch;
    std::size_t m_batchPos = 0, m_batchLen = 0;
    std::atomic<std::size_t> m_batchLeft{0};
    std::atomic<std::size_t> m_queuedNow{0};   // m_queue.size(), for the reader's look without the lock
};

// The retry engine: one request in flight, sent again after retryInterval() until its answer
// comes or the time-out ends.
class Requester
{
public:
    Requester();

    // Sends one request on `rx`'s channel and waits for its answer.
    Answer exchange(Receiver& rx, proto::Request kind, std::uint16_t code, const std::uint8_t* payload, std::size_t n);

    std::atomic<unsigned long> timeout{CDravo::kDefaultTimeout};
    std::atomic<long> speed{9600};        // bits per second, from DeviceProgram
    std::atomic<std::uint64_t> retransmissions{0};

private:
    std::uint8_t nextSeq();

    std::mutex m_inFlight;                // one request at a time
    std::atomic<double> m_srttMs{20.0};   // smoothed round trip of this link
    std::atomic<unsigned> m_seq;
};

// A device program image as read from its file.
struct ProgramImage
{
    std::vector<std::uint8_t> bytes;
    std::string error;   // why there is none; empty on success
    bool ok() const { return error.empty(); }
};

// The largest program: 65536 chunks numbered by 16 bits.
inline constexpr std::size_t kMaxProgramSize = proto::kProgramChunk * 0x10000;

// Reads a program file: a regular file only (directly or through a symbolic link), checked for
// its size before reading and never waited for (a FIFO or a device is refused, not read).
LINK_EXPORT ProgramImage readProgramFile(const std::filesystem::path& path, std::size_t maxSize = kMaxProgramSize);

// One request as program transmission makes it: true when the device accepted it.
using ProgramRequest = std::function<bool(proto::Request kind, std::uint16_t code, std::span<const std::uint8_t> payload)>;
// Program begin (size, CRC-32, name), the image in numbered chunks, program end; stops at the
// first request the device does not accept.
LINK_EXPORT bool sendProgram(const ProgramRequest& request, std::span<const std::uint8_t> image, const std::string& name);

} // namespace tellan::link::detail
