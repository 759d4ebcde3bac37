// Message layer: binds each port's open channel to a receiver, and maps every operation onto
// requests of the retry engine (dravo_detail.h).
#include "link/dravo.h"

#include <cstdio>
#include <cstring>

#include "dravo_detail.h"
#include "platform/stringpath.h"

using namespace tellan::link;
using namespace tellan::link::detail;

struct CDravo::Impl
{
    std::mutex bindMutex;
    std::shared_ptr<Receiver> receiver;
    ReceiverStats past;   // of the receivers this object had before the current one (under bindMutex)
    // The reader's side: the receiver and port of its last message, so that the messages of a
    // batch come out without looking the port up again.
    std::mutex readerMutex;
    std::shared_ptr<Receiver> readerReceiver;
    CDevice* readerPort = nullptr;
    Requester requester;
    std::atomic<std::uint64_t> commands{0}, failures{0};

    // The receiver of `port`'s open channel, started on first use.
    std::shared_ptr<Receiver> bind(CDevice* port)
    {
        if (!port) return {};
        std::shared_ptr<ByteChannel> ch = port->Channel();
        if (!ch) return {};
        std::shared_ptr<Receiver> old;   // stops when it goes, after the lock is released
        std::lock_guard lock(bindMutex);
        if (receiver && receiver->channel() == ch) return receiver;
        if (!ch->isOpen()) return {};
        old = std::move(receiver);
        if (old) past += old->stats();
        receiver = std::make_shared<Receiver>(ch);
        return receiver;
    }

    Answer request(CDevice* port, proto::Request kind, std::uint16_t code, const std::uint8_t* payload, std::size_t n)
    {
        ++commands;
        Answer a = send(port, kind, code, payload, n);
        if (a.outcome != Outcome::Accepted) ++failures;
        return a;
    }

    Answer send(CDevice* port, proto::Request kind, std::uint16_t code, const std::uint8_t* payload, std::size_t n)
    {
        if (n > proto::kMaxPayload || (n && !payload)) return {Outcome::BadCall, proto::kReplyBadCall, {}};
        std::shared_ptr<Receiver> rx = bind(port);
        if (!rx) return {Outcome::LinkDown, proto::kReplyLinkDown, {}};
        return requester.exchange(*rx, kind, code, payload, n);
    }

    bool accepted(CDevice* port, proto::Request kind, std::uint16_t code, const std::uint8_t* payload = nullptr,
                  std::size_t n = 0)
    {
        return request(port, kind, code, payload, n).outcome == Outcome::Accepted;
    }

    void stop()
    {
        std::shared_ptr<Receiver> r, l;
        {
            std::lock_guard lock(readerMutex);
            r = std::move(readerReceiver);
            readerPort = nullptr;
        }
        std::lock_guard lock(bindMutex);
        l = std::move(receiver);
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
    if (speed > 0) m_impl->requester.speed.store(speed);
    return port && port->SetSpeed(speed);
}

bool CDravo::BeginCommunication(CDevice* port, const wchar_t* programFile, HWND, int mode)
{
    return guarded([&] {
        std::string name = programFile ? ToUtf8(programFile) : std::string();
        if (name.size() > proto::kMaxPayload) name.resize(proto::kMaxPayload);
        return m_impl->accepted(port, proto::Request::Begin, std::uint16_t(mode),
                                reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    }, false);
}

bool CDravo::HardReset(CDevice* port)
{
    return guarded([&] {
        if (std::shared_ptr<Receiver> rx = m_impl->bind(port)) {
            rx->channel()->discardInput();
            rx->resetDecoder();
        }
        return m_impl->accepted(port, proto::Request::HardReset, 0);
    }, false);
}

bool CDravo::TransmitProgram(CDevice* port, const wchar_t* programFile, HWND, int)
{
    return guarded([&] {
        if (!programFile || !*programFile) return false;
        std::filesystem::path path(programFile);
        if (path.is_relative()) path = std::filesystem::path(static_cast<const std::wstring&>(CStringPath::ProgramDir())) / path;
        const ProgramImage image = readProgramFile(path);
        if (!image.ok()) {
            std::fprintf(stderr, "link: cannot send the program %s: %s\n", path.string().c_str(), image.error.c_str());
            return false;
        }
        return sendProgram(
            [&](proto::Request kind, std::uint16_t code, std::span<const std::uint8_t> payload) {
                return m_impl->accepted(port, kind, code, payload.data(), payload.size());
            },
            image.bytes, path.filename().string());
    }, false);
}

unsigned long CDravo::SetTimeout(unsigned long ms)
{
    return m_impl->requester.timeout.exchange(ms);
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
        if (msg && port && port == m_impl->readerPort && m_impl->readerReceiver &&
            m_impl->readerReceiver->takeBatched(*msg))
            return true;
        std::shared_ptr<Receiver> rx = m_impl->bind(port);
        if (!rx || !msg) {
            // No open link: still wait a little, so that a reader's loop does not spin.
            std::this_thread::sleep_for(milliseconds(kMessageWait));
            return false;
        }
        m_impl->readerReceiver = rx;
        m_impl->readerPort = port;
        if (rx->take(*msg, milliseconds(kMessageWait))) return true;
        // Link gone: nothing more will come, but a reader's loop must not spin.
        if (rx->dead()) std::this_thread::sleep_for(milliseconds(kMessageWait));
        return false;
    }, false);
}

std::size_t CDravo::GetMessages(CDevice* port, DravoMessage* out, std::size_t max)
{
    return guarded([&]() -> std::size_t {
        if (!out || max == 0) return 0;
        std::lock_guard reader(m_impl->readerMutex);
        std::size_t n = 0;
        std::shared_ptr<Receiver> rx;
        if (port && port == m_impl->readerPort && m_impl->readerReceiver) {
            rx = m_impl->readerReceiver;
            while (n < max && rx->takeBatched(out[n])) ++n;
            if (n) return n;
        }
        rx = m_impl->bind(port);
        if (!rx) {
            // No open link: still wait a little, so that a reader's loop does not spin.
            std::this_thread::sleep_for(milliseconds(kMessageWait));
            return 0;
        }
        m_impl->readerReceiver = rx;
        m_impl->readerPort = port;
        // One wait, and one trip to the queue's lock: take() moves a whole run of messages into
        // the reader's batch, the rest of which follows here without another.
        if (!rx->take(out[0], milliseconds(kMessageWait))) {
            if (rx->dead()) std::this_thread::sleep_for(milliseconds(kMessageWait));
            return 0;
        }
        n = 1;
        while (n < max && rx->takeBatched(out[n])) ++n;
        return n;
    }, std::size_t(0));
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
        return m_impl->accepted(port, proto::Request::ModeChange, 0, p, 2);
    }, false);
}

bool CDravo::ExecuteTest(CDevice* port, unsigned short test)
{
    return guarded([&] { return m_impl->accepted(port, proto::Request::StartTest, test); }, false);
}

bool CDravo::TestEnd(CDevice* port)
{
    return guarded([&] { return m_impl->accepted(port, proto::Request::EndTest, 0); }, false);
}

bool CDravo::OpenCtrl(CDevice* port, unsigned short control)
{
    return guarded([&] { return m_impl->accepted(port, proto::Request::OpenCtrl, control); }, false);
}

bool CDravo::CloseCtrl(CDevice* port, unsigned short control)
{
    return guarded([&] { return m_impl->accepted(port, proto::Request::CloseCtrl, control); }, false);
}

unsigned long CDravo::GetDroppedCount() const
{
    return (unsigned long)GetStats().droppedMessages;
}

DravoStats CDravo::GetStats() const
{
    ReceiverStats r;
    std::shared_ptr<Receiver> rx;
    {
        std::lock_guard lock(m_impl->bindMutex);
        rx = m_impl->receiver;
        r = m_impl->past;
    }
    DravoStats s;
    if (rx) {
        r += rx->stats();
        s.queued = rx->queued();
    }
    s.staleAnswers = r.staleAnswers;
    s.messages = r.messages;
    s.droppedMessages = r.droppedMessages;
    s.badFrames = r.badFrames;
    s.skippedBytes = r.skippedBytes;
    s.oversized = r.oversized;
    s.malformed = r.malformed;
    s.commands = m_impl->commands.load();
    s.failures = m_impl->failures.load();
    s.retransmissions = m_impl->requester.retransmissions.load();
    return s;
}
