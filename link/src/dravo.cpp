// Message layer: requests paired with answers by sequence number, a receiver thread per port,
// a bounded queue of unsolicited messages.
#include "link/dravo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/frame.h"
#include "platform/stringpath.h"

using namespace tellan::link;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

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
// time-out and at most 250 ms.  A pseudo-terminal answers in microseconds, a 9600 baud line needs
// a millisecond a byte; retrying too early costs only a duplicate the device answers from memory.
milliseconds retryInterval(unsigned long timeout, double srttMs, long speed, std::size_t bytes)
{
    const double bitsPerMs = speed > 0 ? double(speed) / 1000 : 9.6;
    double ms = 3 * srttMs + double(bytes) * 10 / bitsPerMs;
    ms = std::min({ms, double(timeout) / 4, 250.0});
    return milliseconds(std::max(10L, long(ms)));
}

bool isRealTime(const DravoMessage& m)
{
    return m.bytes[4] == proto::kClassMessage && m.bytes[5] == proto::kRealTime;
}

} // namespace

// The bounded queue of unsolicited messages: a ring of fixed capacity.  A message that finds it
// full pushes out the oldest real-time sample (stop and error messages matter more), or, when it
// holds none, the oldest message.
class MessageRing
{
public:
    explicit MessageRing(std::size_t capacity) : m_slots(capacity) {}

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // The slot of a new message at the end, to be filled by the caller; counts in `dropped` an
    // older message dropped to make room.
    DravoMessage& pushSlot(std::uint64_t& dropped)
    {
        if (m_count == m_slots.size()) {
            dropOldestSample();
            ++dropped;
        }
        ++m_count;
        return at(m_count - 1);
    }

    std::size_t pop(DravoMessage* out, std::size_t max)
    {
        const std::size_t n = std::min(max, m_count);
        for (std::size_t i = 0; i < n; ++i) out[i] = m_slots[(m_head + i) % m_slots.size()];
        m_head = (m_head + n) % m_slots.size();
        m_count -= n;
        return n;
    }

private:
    DravoMessage& at(std::size_t i) { return m_slots[(m_head + i) % m_slots.size()]; }

    void dropOldestSample()
    {
        std::size_t k = 0;
        while (k < m_count && !isRealTime(at(k))) ++k;
        if (k == m_count) k = 0;
        // Close the gap at k by moving the k older messages one place up, keeping their order.
        for (std::size_t i = k; i > 0; --i) at(i) = at(i - 1);
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }

    std::vector<DravoMessage> m_slots;
    std::size_t m_head = 0, m_count = 0;
};

// An answer as the receiver found it, routed after decoding.
struct ReceivedAnswer
{
    FrameHeader header;
    std::vector<std::uint8_t> payload;
};

// The receiver of one open port and everything its callers wait for.
struct Link
{
    explicit Link(std::shared_ptr<PortChannel> channel) : ch(std::move(channel))
    {
        stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        rx = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "link-receiver");
            receive();
        });
    }

    ~Link()
    {
        stopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd, &one, sizeof one);
        if (rx.joinable()) rx.join();
        ::close(stopFd);
    }

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void receive()
    {
        std::vector<std::uint8_t> buf(64 * 1024);
        FrameDecoder decoder;
        DecoderStats reported;
        std::vector<ReceivedAnswer> answers;
        bool stallSeen = false;   // the undecided bytes were looked at on a quiet line, in vain
        for (;;) {
            std::size_t got = 0;
            // Undecided bytes and a quiet line: perhaps a frame was cut short; look sooner, once
            // for each new lot of bytes (nothing but new bytes can complete a frame behind it).
            const int wait = decoder.pending() && !stallSeen ? kStallMs : kIdleMs;
            IoStatus st = ch->read(buf.data(), buf.size(), got, wait, stopFd);
            if (stopping.load() || st == IoStatus::Woken) break;
            if (st == IoStatus::TimedOut) {
                if (!decoder.pending() || stallSeen) continue;
                stallSeen = !decoder.skipStalled();
                if (stallSeen) continue;
            } else if (st != IoStatus::Ok) {
                std::lock_guard lock(m);
                dead = true;
                deadFlag.store(true, std::memory_order_release);
                answerCv.notify_all();
                msgCv.notify_all();
                break;
            }
            if (resetDecoder.exchange(false)) decoder.reset();
            if (got) {
                decoder.feed(buf.data(), got);
                stallSeen = false;
            }
            // Messages go straight into the queue; the reader takes the lock once per batch, so it
            // rarely waits for this.
            answers.clear();
            std::size_t queued = 0;
            bool answered = false;
            {
                std::lock_guard lock(m);
                FrameView f;
                while (decoder.next(f)) {
                    const FrameHeader& h = f.header;
                    if (h.cls == proto::kClassAnswer) {
                        answers.push_back({h, std::vector<std::uint8_t>(f.payload().begin(), f.payload().end())});
                    } else if (h.cls == proto::kClassMessage || h.cls == proto::kClassError) {
                        const std::size_t size = f.bytes.size() - proto::kCrcSize;
                        if (size > std::size_t(DravoMessage::kSize)) {
                            ++stats.oversized;
                            continue;
                        }
                        if (h.cls == proto::kClassMessage && h.kind == proto::kRealTime && f.payload().size() < 4) {
                            ++stats.malformed;   // no signal code and sample: nothing to hand on
                            continue;
                        }
                        DravoMessage& msg = queue.pushSlot(stats.droppedMessages);
                        std::memcpy(msg.bytes, f.bytes.data(), size);
                        std::memset(msg.bytes + size, 0, DravoMessage::kSize - size);
                        ++queued;
                    }
                    // Any other class (a request echoed back) is not for the host.
                }
                for (const ReceivedAnswer& a : answers) answered |= route(a);
                stats.messages += queued;
                queuedNow.store(queue.size(), std::memory_order_relaxed);
                const DecoderStats& ds = decoder.stats();
                stats.badFrames += (ds.badCrc + ds.badHeaders) - (reported.badCrc + reported.badHeaders);
                stats.skippedBytes += ds.skippedBytes - reported.skippedBytes;
                reported = ds;
            }
            if (answered) answerCv.notify_all();
            if (queued) msgCv.notify_one();
        }
    }

    // Called with m held: true when `a` is the answer the caller waits for.
    bool route(const ReceivedAnswer& a)
    {
        const FrameHeader& h = a.header;
        if (!waiting || haveAnswer || h.seq != wantSeq || h.code != wantCode || a.payload.size() < 2 ||
            (h.kind != proto::kAck && h.kind != proto::kNak)) {
            ++stats.staleAnswers;
            return false;
        }
        answer.reply = getU16(a.payload.data());
        answer.outcome = h.kind == proto::kAck ? Outcome::Accepted : Outcome::Refused;
        answer.data.assign(a.payload.begin() + 2, a.payload.end());
        haveAnswer = true;
        return true;
    }

    static constexpr int kIdleMs = 500;    // the receiver's wait on a quiet line
    static constexpr int kStallMs = 20;    // the same with a frame unfinished

    std::shared_ptr<PortChannel> ch;
    std::thread rx;
    int stopFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> resetDecoder{false};

    std::mutex m;
    std::condition_variable answerCv, msgCv;
    bool dead = false;
    std::atomic<bool> deadFlag{false};   // `dead`, for the reader's look without the lock
    bool waiting = false;
    bool haveAnswer = false;
    std::uint8_t wantSeq = 0;
    std::uint16_t wantCode = 0;
    Answer answer;
    MessageRing queue{CDravo::kQueueCapacity};
    DravoStats stats;

    // The reader's share: messages taken from the queue in one go, so that the receiver and the
    // reader meet on the mutex once per batch instead of once per message.
    static constexpr std::size_t kBatch = 256;
    std::array<DravoMessage, kBatch> batch;
    std::size_t batchPos = 0, batchLen = 0;   // under CDravo::Impl::readerMutex
    std::atomic<std::size_t> batchLeft{0};
    std::atomic<std::size_t> queuedNow{0};   // queue.size(), for the reader's look without the lock
    static constexpr std::chrono::microseconds kSpin{50};

    // A message of the batch in hand, if any: no lock of the receiver's, no wait.
    bool takeBatched(DravoMessage& out)
    {
        if (batchPos == batchLen || deadFlag.load(std::memory_order_acquire)) return false;
        out = batch[batchPos++];
        batchLeft.store(batchLen - batchPos, std::memory_order_relaxed);
        return true;
    }

    // The next message for the reader, waiting at most `wait`.  False when none came.
    bool take(DravoMessage& out, milliseconds wait)
    {
        if (batchPos == batchLen) {
            // A busy stream refills the queue within microseconds.  Looking again for a moment
            // before sleeping spares the receiver a wake-up call on every read it makes.
            const auto spinUntil = Clock::now() + kSpin;
            while (queuedNow.load(std::memory_order_relaxed) == 0 && !deadFlag.load(std::memory_order_relaxed) &&
                   Clock::now() < spinUntil)
                std::this_thread::yield();
            std::unique_lock lock(m);
            if (!msgCv.wait_for(lock, wait, [&] { return !queue.empty() || dead; }) || queue.empty()) return false;
            batchLen = queue.pop(batch.data(), kBatch);
            batchPos = 0;
            queuedNow.store(queue.size(), std::memory_order_relaxed);
        }
        out = batch[batchPos++];
        batchLeft.store(batchLen - batchPos, std::memory_order_relaxed);
        return true;
    }
};

struct CDravo::Impl
{
    std::mutex bindMutex;
    std::shared_ptr<Link> link;
    std::mutex commandMutex;   // one request in flight
    // The reader's side: the link and port of its last message, so that the messages of a batch
    // come out without looking the port up again.
    std::mutex readerMutex;
    std::shared_ptr<Link> readerLink;
    CDevice* readerPort = nullptr;
    std::atomic<unsigned long> timeout{CDravo::kDefaultTimeout};
    std::atomic<long> speed{9600};        // bits per second, from DeviceProgram
    std::atomic<double> srttMs{20.0};     // smoothed round trip of this link
    std::atomic<unsigned> seq{unsigned(Clock::now().time_since_epoch().count())};
    std::atomic<std::uint64_t> commands{0}, failures{0}, retransmissions{0};
    DravoStats past;   // of the links this object had before the current one (under bindMutex)

    static void accumulate(DravoStats& to, const DravoStats& s)
    {
        to.staleAnswers += s.staleAnswers;
        to.messages += s.messages;
        to.droppedMessages += s.droppedMessages;
        to.badFrames += s.badFrames;
        to.skippedBytes += s.skippedBytes;
        to.oversized += s.oversized;
        to.malformed += s.malformed;
    }

    // The receiver of `port`'s open channel, started on first use.
    std::shared_ptr<Link> bind(CDevice* port)
    {
        if (!port) return {};
        std::shared_ptr<PortChannel> ch = port->Channel();
        if (!ch) return {};
        std::shared_ptr<Link> old;
        std::lock_guard lock(bindMutex);
        if (link && link->ch == ch) return link;
        if (!ch->isOpen()) return {};
        old = std::move(link);   // its receiver stops when `old` goes, after the lock is released
        if (old) {
            std::lock_guard oldLock(old->m);
            accumulate(past, old->stats);
        }
        link = std::make_shared<Link>(ch);
        return link;
    }

    std::uint8_t nextSeq()
    {
        for (;;) {
            auto s = std::uint8_t(seq.fetch_add(1) + 1);
            if (s != 0) return s;
        }
    }

    Answer request(CDevice* port, proto::Request kind, std::uint16_t code, const std::uint8_t* payload, std::size_t n)
    {
        ++commands;
        Answer a = exchange(port, kind, code, payload, n);
        if (a.outcome != Outcome::Accepted) ++failures;
        return a;
    }

    Answer exchange(CDevice* port, proto::Request kind, std::uint16_t code, const std::uint8_t* payload, std::size_t n)
    {
        Answer a;
        if (n > proto::kMaxPayload || (n && !payload)) return {Outcome::BadCall, proto::kReplyBadCall, {}};
        std::shared_ptr<Link> l = bind(port);
        if (!l) return {Outcome::LinkDown, proto::kReplyLinkDown, {}};

        std::lock_guard command(commandMutex);
        const unsigned long t = timeout.load();
        const auto deadline = Clock::now() + milliseconds(t);
        const std::size_t answerBytes = kind == proto::Request::Query && n == 2 ? getU16(payload) : 0;
        const auto interval =
            retryInterval(t, srttMs.load(), speed.load(), proto::kMinFrame * 2 + n + 2 + answerBytes);
        const auto sent = Clock::now();
        std::uint8_t frame[proto::kMaxFrame];
        const FrameHeader h{nextSeq(), proto::kClassRequest, std::uint8_t(kind), code};
        const std::size_t len = encodeFrame(frame, h, payload, n);
        {
            std::lock_guard lock(l->m);
            if (l->dead) return {Outcome::LinkDown, proto::kReplyLinkDown, {}};
            l->waiting = true;
            l->haveAnswer = false;
            l->wantSeq = h.seq;
            l->wantCode = code;
        }
        struct Done
        {
            Link* l;
            ~Done()
            {
                std::lock_guard lock(l->m);
                l->waiting = false;
                l->haveAnswer = false;
            }
        } done{l.get()};

        bool retry = false;
        for (;;) {
            const int left = int(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
            IoStatus ws = left > 0 ? l->ch->write(frame, len, left) : IoStatus::TimedOut;
            if (ws == IoStatus::Closed || ws == IoStatus::Lost) return {Outcome::LinkDown, proto::kReplyLinkDown, {}};
            const auto nextTry = std::min(Clock::now() + interval, deadline);
            std::unique_lock lock(l->m);
            l->answerCv.wait_until(lock, nextTry, [&] { return l->haveAnswer || l->dead; });
            if (l->haveAnswer) {
                if (!retry) {
                    // Round trips of answered first transmissions only: a retried one is ambiguous.
                    const double rtt = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                    srttMs.store(0.875 * srttMs.load() + 0.125 * rtt);
                }
                return std::move(l->answer);
            }
            if (l->dead) return {Outcome::LinkDown, proto::kReplyLinkDown, {}};
            if (Clock::now() >= deadline) return a;
            lock.unlock();
            if (!retry) {
                // The same bytes again, marked as a retransmission so the device does not repeat it.
                frame[4] = proto::kClassRetry;
                fixFrameChecks(std::span<std::uint8_t>(frame, len));
                retry = true;
            }
            ++retransmissions;
        }
    }

    void stop()
    {
        std::shared_ptr<Link> l, r;
        {
            std::lock_guard lock(readerMutex);
            r = std::move(readerLink);
            readerPort = nullptr;
        }
        {
            std::lock_guard lock(bindMutex);
            l = std::move(link);
        }
    }
};

namespace {

bool finish(const Answer& a, unsigned short* reply)
{
    if (reply) *reply = a.reply;
    return a.outcome == Outcome::Accepted;
}

template <class F>
auto guarded(F&& f, decltype(f()) onError) noexcept
{
    try {
        return f();
    } catch (...) {
        return onError;
    }
}

} // namespace

CDravo::CDravo() : m_impl(std::make_unique<Impl>()) {}

CDravo::~CDravo()
{
    m_impl->stop();
}

bool CDravo::DeviceProgram(CDevice* port, long speed)
{
    if (speed > 0) m_impl->speed.store(speed);
    return port && port->SetSpeed(speed);
}

bool CDravo::BeginCommunication(CDevice* port, const wchar_t* programFile, HWND, int mode)
{
    return guarded([&] {
        std::string name = programFile ? ToUtf8(programFile) : std::string();
        if (name.size() > proto::kMaxPayload) name.resize(proto::kMaxPayload);
        Answer a = m_impl->request(port, proto::Request::Begin, std::uint16_t(mode),
                                   reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        return a.outcome == Outcome::Accepted;
    }, false);
}

bool CDravo::HardReset(CDevice* port)
{
    return guarded([&] {
        if (std::shared_ptr<Link> l = m_impl->bind(port)) {
            l->ch->discardInput();
            l->resetDecoder.store(true);
        }
        return m_impl->request(port, proto::Request::HardReset, 0, nullptr, 0).outcome == Outcome::Accepted;
    }, false);
}

bool CDravo::TransmitProgram(CDevice* port, const wchar_t* programFile, HWND, int)
{
    return guarded([&] {
        if (!programFile || !*programFile) return false;
        std::filesystem::path path(programFile);
        if (path.is_relative()) path = std::filesystem::path(static_cast<const std::wstring&>(CStringPath::ProgramDir())) / path;
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        if (image.size() > proto::kProgramChunk * 0x10000) return false;

        std::uint8_t head[8];
        putU32(head, std::uint32_t(image.size()));
        putU32(head + 4, crc32(image.data(), image.size()));
        std::vector<std::uint8_t> begin(head, head + 8);
        const std::string name = path.filename().string();
        begin.insert(begin.end(), name.begin(), name.begin() + std::ptrdiff_t(std::min<std::size_t>(name.size(), 200)));
        if (m_impl->request(port, proto::Request::ProgramBegin, 0, begin.data(), begin.size()).outcome != Outcome::Accepted)
            return false;
        for (std::size_t off = 0, i = 0; off < image.size(); off += proto::kProgramChunk, ++i) {
            const std::size_t n = std::min(proto::kProgramChunk, image.size() - off);
            if (m_impl->request(port, proto::Request::ProgramData, std::uint16_t(i), image.data() + off, n).outcome !=
                Outcome::Accepted)
                return false;
        }
        return m_impl->request(port, proto::Request::ProgramEnd, 0, head, 8).outcome == Outcome::Accepted;
    }, false);
}

unsigned long CDravo::SetTimeout(unsigned long ms)
{
    return m_impl->timeout.exchange(ms);
}

bool CDravo::SendData(CDevice* port, unsigned short code, const unsigned char* data, int length, unsigned short* reply)
{
    return guarded([&] {
        if (length < 0) return finish({Outcome::BadCall, proto::kReplyBadCall, {}}, reply);
        return finish(m_impl->request(port, proto::Request::SendData, code, data, std::size_t(length)), reply);
    }, false);
}

bool CDravo::SendDataW(CDevice* port, unsigned short code, const unsigned short* words, int count, unsigned short* reply)
{
    return guarded([&] {
        if (count < 0 || std::size_t(count) * 2 > proto::kMaxPayload || (count && !words))
            return finish({Outcome::BadCall, proto::kReplyBadCall, {}}, reply);
        std::uint8_t buf[proto::kMaxPayload];
        for (int i = 0; i < count; ++i) putU16(buf + 2 * i, words[i]);
        return finish(m_impl->request(port, proto::Request::SendWords, code, buf, std::size_t(count) * 2), reply);
    }, false);
}

int CDravo::QueryData(CDevice* port, unsigned short code, unsigned char* buf, int size)
{
    return guarded([&] {
        if (size < 0 || std::size_t(size) + 2 > proto::kMaxPayload || (size && !buf)) return -1;
        std::uint8_t want[2];
        putU16(want, std::uint16_t(size));
        Answer a = m_impl->request(port, proto::Request::Query, code, want, 2);
        // An answer of another length is not this query's answer: never hand it out as one.
        if (a.outcome != Outcome::Accepted || a.data.size() != std::size_t(size)) return -1;
        if (size) std::memcpy(buf, a.data.data(), std::size_t(size));
        return size;
    }, -1);
}

bool CDravo::GetMessageW(CDevice* port, DravoMessage* msg)
{
    return guarded([&] {
        std::lock_guard reader(m_impl->readerMutex);
        if (msg && port && port == m_impl->readerPort && m_impl->readerLink && m_impl->readerLink->takeBatched(*msg))
            return true;
        std::shared_ptr<Link> l = m_impl->bind(port);
        if (!l || !msg) {
            // No open link: still wait a little, so that a reader's loop does not spin.
            std::this_thread::sleep_for(milliseconds(kMessageWait));
            return false;
        }
        m_impl->readerLink = l;
        m_impl->readerPort = port;
        if (l->take(*msg, milliseconds(kMessageWait))) return true;
        bool dead;
        {
            std::lock_guard lock(l->m);
            dead = l->dead;
        }
        // Link gone: nothing more will come, but a reader's loop must not spin.
        if (dead) std::this_thread::sleep_for(milliseconds(kMessageWait));
        return false;
    }, false);
}

short CDravo::GetRT(const DravoMessage* msg, unsigned short* code)
{
    if (!msg || msg->PayloadSize() < 4) return 0;
    const unsigned char* p = msg->Payload();
    if (code) *code = getU16(p);
    return short(getU16(p + 2));
}

unsigned long CDravo::GetField(const DravoMessage* msg, int index)
{
    if (!msg || index < 0 || index >= DravoMessage::kPayloadMax / 4) return 0;
    const int size = std::min(msg->PayloadSize(), DravoMessage::kPayloadMax);
    unsigned long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int at = index * 4 + i;
        v = (v << 8) | (at < size ? msg->Payload()[at] : 0);
    }
    return v;
}

bool CDravo::ModeChange(CDevice* port, unsigned char mode, unsigned char sub)
{
    return guarded([&] {
        const std::uint8_t p[2] = {mode, sub};
        return m_impl->request(port, proto::Request::ModeChange, 0, p, 2).outcome == Outcome::Accepted;
    }, false);
}

bool CDravo::ExecuteTest(CDevice* port, unsigned short test)
{
    return guarded([&] { return m_impl->request(port, proto::Request::StartTest, test, nullptr, 0).outcome == Outcome::Accepted; },
                   false);
}

bool CDravo::TestEnd(CDevice* port)
{
    return guarded([&] { return m_impl->request(port, proto::Request::EndTest, 0, nullptr, 0).outcome == Outcome::Accepted; },
                   false);
}

bool CDravo::OpenCtrl(CDevice* port, unsigned short control)
{
    return guarded(
        [&] { return m_impl->request(port, proto::Request::OpenCtrl, control, nullptr, 0).outcome == Outcome::Accepted; }, false);
}

bool CDravo::CloseCtrl(CDevice* port, unsigned short control)
{
    return guarded(
        [&] { return m_impl->request(port, proto::Request::CloseCtrl, control, nullptr, 0).outcome == Outcome::Accepted; }, false);
}

unsigned long CDravo::GetDroppedCount() const
{
    return (unsigned long)GetStats().droppedMessages;
}

DravoStats CDravo::GetStats() const
{
    DravoStats s;
    std::shared_ptr<Link> l;
    {
        std::lock_guard lock(m_impl->bindMutex);
        l = m_impl->link;
        s = m_impl->past;
    }
    if (l) {
        std::lock_guard lock(l->m);
        Impl::accumulate(s, l->stats);
        s.queued = l->queue.size() + l->batchLeft.load(std::memory_order_relaxed);
    }
    s.commands = m_impl->commands.load();
    s.failures = m_impl->failures.load();
    s.retransmissions = m_impl->retransmissions.load();
    return s;
}
