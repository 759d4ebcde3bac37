// The receiver thread of one open channel: decodes frames, routes answers, queues messages.
#include <cstring>
#include <pthread.h>

#include "dravo_detail.h"

namespace tellan::link::detail {

namespace {

// A real-time sample's message: header, signal code and value.
constexpr std::size_t kRealTimeSize = proto::kHeaderSize + 4;

// The receiver and the reader hold the queue's lock for a copy of one batch, a microsecond or
// two: waiting that long on the processor costs less than sleeping and being woken by the other.
std::unique_lock<std::mutex> lockSoon(std::mutex& m)
{
    for (int i = 0; i < 100; ++i) {
        if (m.try_lock()) return std::unique_lock(m, std::adopt_lock);
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    return std::unique_lock(m);
}

// One look of a short wait on the processor: mostly pauses, since a yield is a system call, and
// every few looks a yield for a thread that shares this processor.
void pauseOrYield(unsigned looks)
{
    if (looks % 16 == 0) {
        std::this_thread::yield();
        return;
    }
    for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

// Reads the channel on a thread of its own, a few buffers ahead of the decoder: the terminal's
// reads and the decoding of what they brought then overlap instead of taking turns, which on a
// flooding line is what bounds the frames a second.  A decoder that falls behind holds every
// buffer and so stops the reads: nothing piles up beyond the buffers.
class ReadAhead
{
public:
    struct Chunk
    {
        IoStatus status = IoStatus::Ok;
        std::vector<std::uint8_t> bytes;   // Ok: what one read brought
    };

    ReadAhead(ByteChannel& ch, const std::atomic<bool>& stopping) : m_ch(ch), m_stopping(stopping)
    {
        for (auto& b : m_free) b.resize(kBufferSize);
        m_freeCount = m_free.size();
        m_thread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "link-read");
            run();
        });
    }

    ~ReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_ch.wakeReader();   // out of a read still waiting
        m_thread.join();
    }

    // The next read's outcome within `waitMs` (TimedOut when none came); its buffer goes back
    // with giveBack().
    Chunk next(int waitMs)
    {
        // The next read is usually microseconds away on a busy line: looking again for a moment
        // spares the reading thread a wake-up call per read.
        const auto spinUntil = Clock::now() + std::chrono::microseconds(50);
        for (unsigned looks = 1; m_readyNow.load(std::memory_order_relaxed) == 0 && Clock::now() < spinUntil; ++looks)
            pauseOrYield(looks);
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_readyCount > 0 || m_gone; }) ||
            m_readyCount == 0)
            return {IoStatus::TimedOut, {}};
        Chunk c = std::move(m_ready[m_readyHead]);
        m_readyHead = (m_readyHead + 1) % m_ready.size();
        m_readyNow.store(--m_readyCount, std::memory_order_relaxed);
        return c;
    }

    void giveBack(std::vector<std::uint8_t>&& bytes)
    {
        if (bytes.capacity() < kBufferSize) return;
        {
            std::lock_guard lock(m_mutex);
            bytes.resize(kBufferSize);
            m_free[m_freeCount++] = std::move(bytes);
        }
        m_cv.notify_all();
    }

    // Drops what was read but not taken yet (the line's input was discarded).
    void discard()
    {
        std::vector<std::vector<std::uint8_t>> dropped;
        {
            std::lock_guard lock(m_mutex);
            for (; m_readyCount > 0 && m_ready[m_readyHead].status == IoStatus::Ok; --m_readyCount) {
                dropped.push_back(std::move(m_ready[m_readyHead].bytes));
                m_readyHead = (m_readyHead + 1) % m_ready.size();
            }
            m_readyNow.store(m_readyCount, std::memory_order_relaxed);
        }
        for (auto& b : dropped) giveBack(std::move(b));
    }

private:
    static constexpr std::size_t kBuffers = 4, kBufferSize = 64 * 1024;

    void run()
    {
        for (;;) {
            std::vector<std::uint8_t> buf;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return m_freeCount > 0 || m_quit; });
                if (m_quit) return;
                buf = std::move(m_free[--m_freeCount]);
            }
            std::size_t got = 0;
            const IoStatus st = m_ch.read(buf.data(), buf.size(), got, Receiver::kIdleMs);
            if (m_stopping.load()) {
                // The wake that stops the receiver came here: the decoder must not wait out its idle time.
                {
                    std::lock_guard lock(m_mutex);
                    m_gone = true;
                }
                m_cv.notify_all();
                return;
            }
            if (st == IoStatus::Woken || st == IoStatus::TimedOut || (st == IoStatus::Ok && got == 0)) {
                // A wake meant for a receiver that has gone, or a quiet line: the decoder keeps its own time.
                std::lock_guard lock(m_mutex);
                m_free[m_freeCount++] = std::move(buf);
                continue;
            }
            buf.resize(got);
            const bool end = st != IoStatus::Ok;
            {
                std::lock_guard lock(m_mutex);
                if (m_quit) return;
                m_ready[(m_readyHead + m_readyCount) % m_ready.size()] = {st, std::move(buf)};
                m_readyNow.store(++m_readyCount, std::memory_order_relaxed);
            }
            m_cv.notify_all();
            if (end) return;   // nothing more comes
        }
    }

    ByteChannel& m_ch;
    const std::atomic<bool>& m_stopping;
    std::mutex m_mutex;
    std::condition_variable m_cv;   // a chunk ready, a buffer free, or quit
    std::array<std::vector<std::uint8_t>, kBuffers> m_free;
    std::size_t m_freeCount = 0;
    std::array<Chunk, kBuffers + 1> m_ready;   // every buffer, and the end of the line
    std::size_t m_readyHead = 0, m_readyCount = 0;
    std::atomic<std::size_t> m_readyNow{0};   // m_readyCount, for a look without the lock
    bool m_quit = false;
    bool m_gone = false;   // the reading thread ended on the receiver's stop
    std::thread m_thread;
};

} // namespace

Receiver::Receiver(std::shared_ptr<ByteChannel> channel) : m_ch(std::move(channel))
{
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "link-receiver");
        run();
    });
}

Receiver::~Receiver()
{
    m_stopping.store(true);
    m_ch->wakeReader();
    if (m_thread.joinable()) m_thread.join();
}

void Receiver::run()
{
    FrameDecoder decoder;
    QuietLine quiet;
    DecoderStats reported;
    std::vector<Received> answers;
    std::vector<DravoMessage> stage(kBatch);
    ReadAhead ahead(*m_ch, m_stopping);
    for (;;) {
        const int wait = quiet.armed(decoder) ? QuietLine::kQuietMs : kIdleMs;
        ReadAhead::Chunk chunk = ahead.next(wait);
        const IoStatus st = chunk.status;
        const std::size_t got = chunk.bytes.size();
        if (m_stopping.load()) break;
        if (st == IoStatus::TimedOut) {
            if (!quiet.quiet(decoder)) continue;
        } else if (st != IoStatus::Ok) {
            std::lock_guard lock(m_mutex);
            m_dead = true;
            m_deadFlag.store(true, std::memory_order_release);
            m_answerCv.notify_all();
            m_msgCv.notify_all();
            break;
        }
        if (m_resetDecoder.exchange(false)) {
            decoder.reset();
            ahead.discard();
        }
        if (got) {
            decoder.feed(chunk.bytes.data(), got);
            quiet.fed();
        }
        ahead.giveBack(std::move(chunk.bytes));
        // Frames are decoded outside the lock, so that the reader takes its batches meanwhile;
        // the lock is taken once per batch of messages, and last to route the answers, which
        // therefore come after every message that preceded them.
        answers.clear();
        std::size_t queued = 0, staged = 0;
        std::uint64_t oversized = 0, malformed = 0;
        bool answered = false, more = true;
        while (more) {
            more = false;
            FrameView f;
            while (decoder.next(f)) {
                const FrameHeader& h = f.header;
                if (h.cls == proto::kClassAnswer) {
                    answers.push_back({h, std::vector<std::uint8_t>(f.payload().begin(), f.payload().end())});
                } else if (h.cls == proto::kClassMessage || h.cls == proto::kClassError) {
                    const std::size_t size = f.bytes.size() - proto::kCrcSize;
                    if (size > std::size_t(DravoMessage::kSize)) {
                        ++oversized;
                        continue;
                    }
                    if (isRealTime(h.cls, h.kind) && f.payload().size() < 4) {
                        ++malformed;   // no signal code and sample: nothing to hand on
                        continue;
                    }
                    DravoMessage& m = stage[staged++];
                    // Sizes known to the compiler: stores in line instead of two library calls a
                    // frame, most frames being real-time samples.
                    std::memset(m.bytes, 0, DravoMessage::kSize);
                    if (size == kRealTimeSize)
                        std::memcpy(m.bytes, f.bytes.data(), kRealTimeSize);
                    else
                        std::memcpy(m.bytes, f.bytes.data(), size);
                    if (staged == stage.size()) {
                        more = true;
                        break;
                    }
                }
                // Any other class (a request echoed back) is not for the host.
            }
            std::unique_lock lock = lockSoon(m_mutex);
            // What the reader has taken over but not read yet still counts against the bound.
            m_queue.setLimit(m_queue.capacity() - m_batchLeft.load(std::memory_order_relaxed));
            m_queue.push(std::span<const DravoMessage>(stage.data(), staged), m_stats.droppedMessages);
            queued += staged;
            staged = 0;
            m_queuedNow.store(m_queue.size(), std::memory_order_relaxed);
            if (more) {
                lock.unlock();
                m_msgCv.notify_one();
                continue;
            }
            for (const Received& a : answers) answered |= route(a);
            m_stats.messages += queued;
            m_stats.oversized += oversized;
            m_stats.malformed += malformed;
            const DecoderStats& ds = decoder.stats();
            m_stats.badFrames += (ds.badCrc + ds.badHeaders) - (reported.badCrc + reported.badHeaders);
            m_stats.skippedBytes += ds.skippedBytes - reported.skippedBytes;
            reported = ds;
        }
        if (answered) m_answerCv.notify_all();
        if (queued) m_msgCv.notify_one();
    }
}

bool Receiver::route(const Received& a)
{
    const FrameHeader& h = a.header;
    if (!m_waiting || m_haveAnswer || h.seq != m_wantSeq || h.code != m_wantCode || a.payload.size() < 2 ||
        (h.kind != proto::kAck && h.kind != proto::kNak)) {
        ++m_stats.staleAnswers;
        return false;
    }
    m_answer.reply = getU16(a.payload.data());
    m_answer.outcome = h.kind == proto::kAck ? Outcome::Accepted : Outcome::Refused;
    m_answer.data.assign(a.payload.begin() + 2, a.payload.end());
    m_haveAnswer = true;
    return true;
}

bool Receiver::expect(std::uint8_t seq, std::uint16_t code)
{
    std::lock_guard lock(m_mutex);
    if (m_dead) return false;
    m_waiting = true;
    m_haveAnswer = false;
    m_wantSeq = seq;
    m_wantCode = code;
    return true;
}

void Receiver::forget()
{
    std::lock_guard lock(m_mutex);
    m_waiting = false;
    m_haveAnswer = false;
}

Receiver::Wait Receiver::waitAnswer(Clock::time_point until, Answer& out)
{
    std::unique_lock lock(m_mutex);
    m_answerCv.wait_until(lock, until, [&] { return m_haveAnswer || m_dead; });
    if (m_haveAnswer) {
        out = std::move(m_answer);
        m_haveAnswer = false;
        m_waiting = false;
        return Wait::Answered;
    }
    return m_dead ? Wait::Dead : Wait::TimedOut;
}

bool Receiver::takeBatched(DravoMessage& out)
{
    if (m_batchPos == m_batchLen || dead()) return false;
    out = m_batch[m_batchPos++];
    m_batchLeft.store(m_batchLen - m_batchPos, std::memory_order_relaxed);
    return true;
}

bool Receiver::take(DravoMessage& out, milliseconds wait)
{
    if (m_batchPos == m_batchLen) {
        // A busy stream refills the queue within microseconds.  Looking again for a moment before
        // sleeping spares the receiver a wake-up call on every read it makes.
        constexpr std::chrono::microseconds kSpin{50};
        const auto spinUntil = Clock::now() + kSpin;
        for (unsigned looks = 1; m_queuedNow.load(std::memory_order_relaxed) == 0 &&
                                 !m_deadFlag.load(std::memory_order_relaxed) && Clock::now() < spinUntil;
             ++looks)
            pauseOrYield(looks);
        std::unique_lock lock = lockSoon(m_mutex);
        if (!m_msgCv.wait_for(lock, wait, [&] { return !m_queue.empty() || m_dead; }) || m_queue.empty()) return false;
        m_batchLen = m_queue.pop(m_batch.data(), kBatch);
        m_batchPos = 0;
        // Before the lock goes: the receiver must never count this batch as room.
        m_batchLeft.store(m_batchLen, std::memory_order_relaxed);
        m_queuedNow.store(m_queue.size(), std::memory_order_relaxed);
    }
    out = m_batch[m_batchPos++];
    m_batchLeft.store(m_batchLen - m_batchPos, std::memory_order_relaxed);
    return true;
}

ReceiverStats Receiver::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

std::size_t Receiver::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size() + m_batchLeft.load(std::memory_order_relaxed);
}

} // namespace tellan::link::detail
