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
    std::vector<std::uint8_t> buf(64 * 1024);
    FrameDecoder decoder;
    QuietLine quiet;
    DecoderStats reported;
    std::vector<Received> answers;
    std::vector<DravoMessage> stage(kBatch);
    for (;;) {
        std::size_t got = 0;
        const int wait = quiet.armed(decoder) ? QuietLine::kQuietMs : kIdleMs;
        const IoStatus st = m_ch->read(buf.data(), buf.size(), got, wait);
        if (m_stopping.load()) break;
        if (st == IoStatus::Woken) continue;   // meant for a receiver that has gone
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
        if (m_resetDecoder.exchange(false)) decoder.reset();
        if (got) {
            decoder.feed(buf.data(), got);
            quiet.fed();
        }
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
        // Mostly on the processor: a yield is a system call, and the receiver's next batch is
        // usually a few microseconds away; every few looks it still gives way to a thread that
        // shares this processor.
        for (unsigned looks = 1; m_queuedNow.load(std::memory_order_relaxed) == 0 &&
                                 !m_deadFlag.load(std::memory_order_relaxed) && Clock::now() < spinUntil;
             ++looks) {
            if (looks % 16 == 0) {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__)
                __builtin_ia32_pause();
#endif
            }
        }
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
