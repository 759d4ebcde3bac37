// The simulated device's service thread: reads requests from its line, runs them on the model,
// and writes what the transmitter lets go; all device state under one mutex.
#include "devsim/simulator.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "devsim/transmitter.h"
#include "link/frame.h"
#include "transport.h"

namespace tellan::devsim {

namespace proto = link::proto;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Simulator::Impl
{
    explicit Impl(const Options& o) : filter(o.faults), model(o), tx(model, filter)
    {
        model.setFaults(o.faults);
        tx.setBytesPerSecond(o.bytesPerSecond, Clock::now());
        if (o.replay) tx.setReplay(std::make_unique<ReplaySource>(o.replay, o.replayOptions));
    }

    mutable std::mutex m;
    mutable std::condition_variable logCv;
    FaultFilter filter;
    DeviceModel model;
    Transmitter tx;
    std::uint64_t requests = 0, retransmissions = 0, answers = 0, badFrames = 0;

    std::unique_ptr<detail::Transport> transport;
    detail::PtyTransport* pty = nullptr;           // the transport, when it is one
    detail::ChannelTransport* channel = nullptr;
    std::thread thread;
    bool stopFlag = false;

    // With m held: the service thread looks at the new work now.
    void poke()
    {
        if (transport) transport->wake();
    }

    void startThread()
    {
        stopFlag = false;
        thread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "devsim");
            run();
        });
    }

    void stop()
    {
        {
            std::lock_guard lock(m);
            if (!thread.joinable()) return;
            stopFlag = true;
            poke();
        }
        thread.join();
        std::lock_guard lock(m);
        transport.reset();   // the host sees a hung-up line
        pty = nullptr;
        channel = nullptr;
        tx.clear();
    }

    // What the device sends for one executed request, bent by the answer faults.
    void sendReply(DeviceModel::Reply& r, Clock::time_point now)
    {
        const Faults& f = filter.faults();
        if (r.answer.empty() || f.noAnswer) return;
        const auto when = now + f.lateAnswer;
        const std::uint16_t command = link::getU16(r.answer.data() + 6);
        tx.queue(r.answer, when);
        if (f.answerTwice) tx.queue(r.answer, when);
        for (auto& a : r.after) {
            const bool error = a.size() > 4 && a[4] == proto::kClassError;
            tx.queue(std::move(a), error ? when + f.errorReplyDelay : when);
        }
        if (f.errorReplyCode) tx.queue(DeviceModel::errorReply(f.errorReplyCode, command), when + f.errorReplyDelay);
        ++answers;
    }

    void handle(const link::FrameView& f, Clock::time_point now)
    {
        const link::FrameHeader& h = f.header;
        if (h.cls != proto::kClassRequest && h.cls != proto::kClassRetry) return;
        if (!filter.admitRequest()) return;
        ++requests;
        DeviceModel::Reply r = model.execute(h, f.payload());
        if (r.repeated) ++retransmissions;
        sendReply(r, now);
    }

    // With m held.
    void handleAll(link::FrameDecoder& decoder, std::uint64_t& reportedBad)
    {
        const std::size_t logged = model.commands().size();
        const auto now = Clock::now();
        link::FrameView f;
        while (decoder.next(f)) handle(f, now);
        const auto& ds = decoder.stats();
        badFrames += ds.badCrc + ds.badHeaders - reportedBad;
        reportedBad = ds.badCrc + ds.badHeaders;
        if (model.commands().size() != logged) logCv.notify_all();
    }

    void run()
    {
        link::FrameDecoder decoder;
        link::QuietLine quiet;
        std::vector<std::uint8_t> in(64 * 1024);
        std::uint64_t reportedBad = 0;
        std::uint64_t served = 0;   // the connection whose bytes the decoder holds
        Clock::time_point lastInput = Clock::now();
        for (;;) {
            Clock::time_point wait = Clock::now() + milliseconds(200);
            bool wantRoom = false;
            {
                std::lock_guard lock(m);
                if (stopFlag) return;
                const auto now = Clock::now();
                // A frame cut short must not hold back the requests behind it: the host's rule.
                if (quiet.armed(decoder)) {
                    const auto quietAt = lastInput + milliseconds(link::QuietLine::kQuietMs);
                    if (now >= quietAt) {
                        if (quiet.quiet(decoder)) handleAll(decoder, reportedBad);
                    } else {
                        wait = std::min(wait, quietAt);
                    }
                }
                wait = std::min(wait, tx.generate(now));
                // A few writes per pass, so that requests are read between them however busy the stream.
                for (int pass = 0;; ++pass) {
                    const std::span<const std::uint8_t> bytes = tx.ready(Clock::now(), wait);
                    if (bytes.empty()) break;
                    if (pass == 8) {
                        wantRoom = true;
                        break;
                    }
                    std::size_t put = 0;
                    if (transport->writeSome(bytes.data(), bytes.size(), put) == detail::Transport::Status::Gone) {
                        tx.clear();   // nobody listens: what waits is lost, as on an unplugged cable
                        break;
                    }
                    if (put == 0) {
                        wantRoom = true;   // the line is full: wait for room
                        break;
                    }
                    tx.sent(put);
                }
            }
            transport->wait(wantRoom, wait);
            std::size_t got = 0;
            std::uint64_t session = 0;
            const auto st = transport->readSome(in.data(), in.size(), got, session);
            if (got) {
                std::lock_guard lock(m);
                // A host that has been replaced gets no answers, and its half frames go.
                if (session != transport->session()) continue;
                if (session != served) {
                    served = session;
                    decoder.reset();
                    quiet = {};
                }
                decoder.feed(in.data(), got);
                quiet.fed();
                lastInput = Clock::now();
                handleAll(decoder, reportedBad);
            } else if (st == detail::Transport::Status::Gone && decoder.pending()) {
                std::lock_guard lock(m);
                decoder.reset();
            }
        }
    }
};

// -------------------------------------------------------------------- public members

Simulator::Simulator(Options options) : m_impl(std::make_unique<Impl>(options)) {}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start()
{
    std::lock_guard lock(m_impl->m);
    if (m_impl->thread.joinable()) return m_impl->pty != nullptr;
    auto pty = std::make_unique<detail::PtyTransport>();
    if (!pty->open()) return false;
    m_impl->pty = pty.get();
    m_impl->transport = std::move(pty);
    m_impl->startThread();
    return true;
}

std::shared_ptr<link::ByteChannel> Simulator::connect()
{
    std::lock_guard lock(m_impl->m);
    if (m_impl->thread.joinable() && !m_impl->channel) return nullptr;
    if (!m_impl->thread.joinable()) {
        auto ch = std::make_unique<detail::ChannelTransport>();
        m_impl->channel = ch.get();
        m_impl->transport = std::move(ch);
        m_impl->startThread();
    }
    m_impl->tx.clear();   // nothing meant for the previous host goes to the new one
    return m_impl->channel->connect();
}

void Simulator::stop()
{
    m_impl->stop();
}

void Simulator::hangUp()
{
    m_impl->stop();
}

// The thread stays joinable until stop() joins it, so this tells whether a start() has had no
// stop() since.
bool Simulator::running() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->thread.joinable();
}

std::string Simulator::slavePath() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->pty ? m_impl->pty->path() : std::string();
}

std::vector<Command> Simulator::commands() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.commands();
}

std::vector<ParamWrite> Simulator::paramWrites() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.paramWrites();
}

void Simulator::clearCommands()
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.clearCommands();
}

bool Simulator::waitForCommands(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->m);
    return m_impl->logCv.wait_for(lock, timeout, [&] { return m_impl->model.commands().size() >= n; });
}

std::uint16_t Simulator::param(std::uint16_t code) const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.param(code);
}

void Simulator::setParam(std::uint16_t code, std::uint16_t value)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.setParam(code, value);
}

SystemRecord Simulator::systemRecord() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.settings().systemRecord;
}

void Simulator::setSystemRecord(const SystemRecord& r)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().systemRecord = r;
}

MachineRecord Simulator::machineRecord() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.settings().machineRecord;
}

void Simulator::setMachineRecord(const MachineRecord& r)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().machineRecord = r;
}

bool Simulator::setRecordField(std::string_view name, std::string_view value, std::string* error)
{
    std::lock_guard lock(m_impl->m);
    return devsim::setRecordField(m_impl->model.settings(), name, value, error);
}

bool Simulator::identityStored() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.settings().identityStored;
}

void Simulator::setIdentityStored(bool stored)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().identityStored = stored;
}

void Simulator::setIdentityWrite(IdentityWrite w)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().identityWrite = w;
}

void Simulator::setReplyForm(ReplyForm f)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().replyForm = f;
}

void Simulator::setEepromFault(bool on)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().eepromFault = on;
}

void Simulator::setConnectorVersion(std::optional<std::uint16_t> v)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().connectorVersion = v;
}

std::string Simulator::lastDateTime() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.lastDateTime();
}

std::uint8_t Simulator::mode() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.mode();
}

std::uint8_t Simulator::subMode() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.subMode();
}

bool Simulator::controlOn(std::uint16_t control) const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.controlOn(control);
}

std::optional<std::uint16_t> Simulator::runningTest() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.runningTest();
}

std::vector<std::uint8_t> Simulator::enabledSignals() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.enabledSignals();
}

bool Simulator::streaming() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.streaming();
}

std::string Simulator::programFileName() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.programFileName();
}

int Simulator::beginMode() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.beginMode();
}

std::vector<std::uint8_t> Simulator::programImage() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->model.programImage();
}

void Simulator::endTest()
{
    std::lock_guard lock(m_impl->m);
    if (auto stop = m_impl->model.endTest()) m_impl->tx.queue(std::move(*stop), Clock::now());
    m_impl->poke();
}

void Simulator::sendErrorReply(std::uint16_t code, std::uint16_t command)
{
    std::lock_guard lock(m_impl->m);
    m_impl->tx.queue(DeviceModel::errorReply(code, command), Clock::now());
    m_impl->poke();
}

void Simulator::sendRealTime(std::uint16_t signal, std::int16_t sample)
{
    std::lock_guard lock(m_impl->m);
    m_impl->tx.queue(DeviceModel::realTime(signal, sample), Clock::now());
    m_impl->poke();
}

void Simulator::sendRawBytes(std::size_t count)
{
    std::lock_guard lock(m_impl->m);
    m_impl->tx.sendRaw(count);
    m_impl->poke();
}

void Simulator::setBytesPerSecond(unsigned bps)
{
    std::lock_guard lock(m_impl->m);
    m_impl->tx.setBytesPerSecond(bps, Clock::now());
    m_impl->poke();
}

void Simulator::setTestPattern(bool on)
{
    std::lock_guard lock(m_impl->m);
    m_impl->model.settings().testPattern = on;
}

void Simulator::setFaults(const Faults& f)
{
    std::lock_guard lock(m_impl->m);
    m_impl->filter.setFaults(f);
    m_impl->model.setFaults(f);
    m_impl->tx.faultsChanged();
    m_impl->poke();
}

Faults Simulator::faults() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->filter.faults();
}

void Simulator::clearFaults()
{
    setFaults({});
}

Stats Simulator::stats() const
{
    std::lock_guard lock(m_impl->m);
    Stats s;
    s.requests = m_impl->requests;
    s.retransmissions = m_impl->retransmissions;
    s.ignored = m_impl->filter.counters().requestsIgnored;
    s.badFrames = m_impl->badFrames;
    s.answers = m_impl->answers;
    s.samplesSent = m_impl->tx.counters().samplesSent;
    s.samplesDropped = m_impl->tx.counters().samplesDropped;
    s.samplesCleared = m_impl->tx.counters().samplesCleared;
    if (const ReplaySource* r = m_impl->tx.replay()) {
        s.replayPassedOver = r->passedOver();
        s.replayRestarts = r->restarts();
        s.replayFinished = r->restarts() > 0 && r->finished();
    }
    s.bytesSent = m_impl->tx.counters().bytesSent;
    s.bytesDropped = m_impl->filter.counters().bytesDropped;
    s.connections = m_impl->model.connections();
    return s;
}

// -------------------------------------------------------------------- ScopedPort

ScopedPort::ScopedPort(std::string name, const std::string& path) : m_var("TELLAN_PORT_" + std::move(name))
{
    // Copied, because the setenv below may invalidate the pointer. The optional tells an unset
    // variable from an empty one.
    if (const char* v = std::getenv(m_var.c_str())) m_previous = v;
    ::setenv(m_var.c_str(), path.c_str(), 1);
}

// Objects for the same name have to be destroyed in reverse order, as nested scopes do, or an
// older path would come back.
ScopedPort::~ScopedPort()
{
    if (m_previous)
        ::setenv(m_var.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_var.c_str());
}

} // namespace tellan::devsim
