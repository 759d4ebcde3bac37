// The simulated device: a pseudo-terminal, one service thread, the device state under one mutex.
#include "devsim/simulator.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "devsim/waveform.h"
#include "link/frame.h"
#include "records.h"

namespace tellan::devsim {

namespace proto = link::proto;
using link::getU16;
using link::getU32;
using link::putU16;
using link::putU32;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t kStreamQueueFrames = 256;   // samples waiting for the link; more are dropped
constexpr std::size_t kOutChunk = 16 * 1024;      // bytes handed to the pty at most at once
constexpr int kMaxSignal = 31;
constexpr std::uint8_t kListEnd = 32;

constexpr std::size_t kRealTimeFrame = proto::kMinFrame + 4;
using RealTimeFrame = std::array<std::uint8_t, kRealTimeFrame>;

struct OutFrame
{
    std::vector<std::uint8_t> bytes;
    Clock::time_point notBefore;
};

struct LastRequest
{
    bool valid = false;
    std::uint8_t seq = 0, kind = 0;
    std::uint16_t code = 0;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> answer;   // encoded; empty when it was not answered
};

// What executing one request gives.
struct Outcome
{
    bool answer = true;                 // false: no answer at all
    std::uint16_t reply = proto::kReplyOk;
    std::vector<std::uint8_t> data;     // after the reply code
    std::vector<std::vector<std::uint8_t>> after;   // messages that follow the answer
};

} // namespace

struct Simulator::Impl
{
    explicit Impl(Options o) : opt(std::move(o)), system(opt.systemRecord), machine(opt.machineRecord)
    {
        identity = opt.identityStored;
        for (int s = 0; s <= kMaxSignal; ++s) {
            params[std::size_t(s * 64 + 11)] = 1000;
            params[std::size_t(s * 64 + 12)] = 1000;
        }
        params[kTimerRateCode] = 250;
    }

    // ---- state, all under m ----
    mutable std::mutex m;
    mutable std::condition_variable logCv;
    Options opt;
    std::vector<std::uint16_t> params = std::vector<std::uint16_t>(65536, 0);
    SystemRecord system;
    MachineRecord machine;
    bool identity = true;
    std::string dateTime;
    std::uint8_t modeByte = 0, subByte = 1;
    bool calibrated = true;
    std::bitset<65536> controls;
    std::optional<std::uint16_t> test;
    std::vector<std::uint8_t> enabled;
    std::string programName;
    int beginArg = 0;
    bool receiving = false;
    std::uint32_t progSize = 0, progCrc = 0;
    std::uint16_t nextChunk = 0;
    std::vector<std::uint8_t> progBuf, progImage;
    std::vector<Command> log;
    LastRequest last;
    Stats stats;
    std::array<std::uint16_t, 32> patternCount{};

    // Stream timing.
    bool wasStreaming = false;
    Clock::time_point streamStart;
    std::uint64_t tick = 0;
    unsigned tickRate = 0;

    // Output.
    std::deque<OutFrame> control;
    std::deque<RealTimeFrame> stream;
    std::size_t rawPending = 0;         // bytes of a raw burst still to send (benchmarks)
    std::vector<std::uint8_t> out;      // bytes on their way, faults applied
    std::size_t outPos = 0;
    unsigned long long byteCount = 0, frameCount = 0, requestCount = 0;
    Clock::time_point pauseUntil{};
    bool pausedForByte = false;
    double tokens = 0;
    Clock::time_point tokenTime = Clock::now();
    std::mt19937 rng{12345};

    // ---- thread and terminal ----
    std::thread thread;
    int master = -1, slave = -1, wake = -1;
    std::string path;
    bool stopFlag = false;   // under m

    bool isStreaming() const { return test.has_value() && !enabled.empty() && params[kTimerRateCode] != 0; }

    // ---------------------------------------------------------------- start / stop

    bool start()
    {
        std::lock_guard lock(m);
        if (thread.joinable()) return true;
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            std::fprintf(stderr, "devsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
            closeAll();
            return false;
        }
        char name[128];
        if (::ptsname_r(master, name, sizeof name) != 0) {
            std::fprintf(stderr, "devsim: no pseudo-terminal name: %s\n", std::strerror(errno));
            closeAll();
            return false;
        }
        path = name;
        // Holding the terminal side open keeps the pty alive between host sessions, and raw mode
        // from the start keeps the line discipline from echoing or translating anything.
        slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
            std::fprintf(stderr, "devsim: cannot open %s: %s\n", name, std::strerror(errno));
            closeAll();
            return false;
        }
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave, TCSANOW, &t);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        stopFlag = false;
        thread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "devsim");
            run();
        });
        return true;
    }

    void closeAll()
    {
        for (int* fd : {&master, &slave, &wake})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    void stop()
    {
        {
            std::lock_guard lock(m);
            if (!thread.joinable()) return;
            stopFlag = true;
        }
        poke();
        thread.join();
        std::lock_guard lock(m);
        closeAll();
        control.clear();
        stream.clear();
        out.clear();
        outPos = 0;
    }

    void poke()
    {
        const std::uint64_t one = 1;
        if (wake >= 0) [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    }

    // ---------------------------------------------------------------- output

    std::vector<std::uint8_t> frame(std::uint8_t seq, std::uint8_t cls, std::uint8_t kind, std::uint16_t code,
                                    const std::uint8_t* payload, std::size_t n)
    {
        std::vector<std::uint8_t> f(proto::kMinFrame + n);
        link::encodeFrame(f.data(), {seq, cls, kind, code}, payload, n);
        return f;
    }

    std::vector<std::uint8_t> errorReply(std::uint16_t code, std::uint16_t command)
    {
        std::uint8_t p[8];
        putU32(p, code);
        putU32(p + 4, command);
        return frame(0, proto::kClassError, proto::kErrorReply, command, p, 8);
    }

    void queueControl(std::vector<std::uint8_t> bytes, Clock::time_point when)
    {
        // Frames leave in order: a later one never overtakes an earlier, late one.
        if (!control.empty() && control.back().notBefore > when) when = control.back().notBefore;
        control.push_back({std::move(bytes), when});
    }

    // Appends one frame to the outgoing bytes, through the byte faults.
    void emit(std::span<const std::uint8_t> f)
    {
        const Faults& fl = opt.faults;
        if (!fl.dropByteEvery && !fl.corruptByteEvery && !fl.garbageEvery) {
            out.insert(out.end(), f.begin(), f.end());
            byteCount += f.size();
            ++frameCount;
            return;
        }
        for (std::uint8_t b : f) {
            ++byteCount;
            if (fl.dropByteEvery && byteCount % fl.dropByteEvery == 0) {
                ++stats.bytesDropped;
                continue;
            }
            if (fl.corruptByteEvery && byteCount % fl.corruptByteEvery == 0) b ^= 0x24;
            out.push_back(b);
        }
        ++frameCount;
        if (fl.garbageEvery && frameCount % fl.garbageEvery == 0) {
            const int n = 1 + int(rng() % 24);
            for (int i = 0; i < n; ++i) out.push_back(i % 7 == 0 ? proto::kSync : std::uint8_t(rng()));
        }
    }

    // Samples that may wait for the link: on a paced line about 100 ms of it, so they stay fresh.
    std::size_t streamCap() const
    {
        if (opt.bytesPerSecond == 0) return kStreamQueueFrames;
        return std::clamp<std::size_t>(opt.bytesPerSecond / 170, 16, kStreamQueueFrames);
    }

    std::size_t outTarget() const
    {
        // With pacing, keep no more than about 50 ms of bytes ahead, so answers are not stuck behind samples.
        if (opt.bytesPerSecond == 0) return kOutChunk;
        return std::clamp<std::size_t>(opt.bytesPerSecond / 20, 1, kOutChunk);
    }

    void refill(Clock::time_point now)
    {
        if (outPos > 0 && (outPos == out.size() || outPos >= 4096)) {
            out.erase(out.begin(), out.begin() + std::ptrdiff_t(outPos));
            outPos = 0;
        }
        if (opt.faults.flood && isStreaming())
            while (stream.size() < streamCap()) generateTick();
        while (out.size() - outPos < outTarget()) {
            if (!control.empty() && control.front().notBefore <= now) {
                emit(control.front().bytes);
                control.pop_front();
            } else if (!stream.empty()) {
                emit(stream.front());
                stream.pop_front();
                ++stats.samplesSent;
            } else if (opt.faults.flood && isStreaming()) {
                generateTick();   // as many as the terminal takes, in writes as large as raw bytes get
            } else if (rawPending) {
                const std::size_t n = std::min(rawPending, kOutChunk);
                out.insert(out.end(), n, std::uint8_t(0));
                rawPending -= n;
            } else {
                break;
            }
        }
    }

    // How many bytes may go now; sets `wait` to when more may.
    std::size_t allowance(Clock::time_point now, Clock::time_point& wait)
    {
        std::size_t allow = out.size() - outPos;
        if (allow == 0) return 0;
        const Faults& fl = opt.faults;
        if (pausedForByte) {
            if (now < pauseUntil) {
                wait = std::min(wait, pauseUntil);
                return 0;
            }
            pausedForByte = false;
            allow = 1;   // the delayed byte
        } else if (fl.delayByteEvery && fl.byteDelay.count() > 0) {
            const unsigned long long sent = stats.bytesSent;
            const unsigned long long toNext = fl.delayByteEvery - (sent % fl.delayByteEvery) - 1;
            if (toNext == 0) {
                pausedForByte = true;
                pauseUntil = now + fl.byteDelay;
                wait = std::min(wait, pauseUntil);
                return 0;
            }
            allow = std::min<std::size_t>(allow, std::size_t(toNext));
        }
        if (opt.bytesPerSecond) {
            const double bps = opt.bytesPerSecond;
            tokens = std::min(tokens + std::chrono::duration<double>(now - tokenTime).count() * bps,
                              std::max(1.0, bps / 100));
            tokenTime = now;
            if (tokens < 1) {
                wait = std::min(wait, now + std::chrono::microseconds(long(1e6 * (1 - tokens) / bps) + 1));
                return 0;
            }
            allow = std::min<std::size_t>(allow, std::size_t(tokens));
        }
        return allow;
    }

    // False when the terminal cannot take more now.
    bool writeOut(std::size_t allow)
    {
        ssize_t w = ::write(master, out.data() + outPos, allow);
        if (w <= 0) return false;
        outPos += std::size_t(w);
        stats.bytesSent += std::uint64_t(w);
        if (opt.bytesPerSecond) tokens -= double(w);
        return true;
    }

    // ---------------------------------------------------------------- stream

    void generateTick()
    {
        const double rate = std::max<unsigned>(tickRate, 1);
        const double t = double(tick) / rate;
        ++tick;
        for (std::uint8_t code : enabled) {
            std::int16_t v;
            if (opt.testPattern) {
                v = std::int16_t(patternCount[code]++);
            } else {
                const WaveSample w = waveform(code, t);
                v = deviceSample(w, calibrated, params[std::size_t(code * 64 + 11)], params[std::size_t(code * 64 + 12)],
                                 std::int16_t(params[std::size_t(code * 64 + 13)]));
            }
            if (stream.size() >= streamCap()) {
                ++stats.samplesDropped;
                continue;
            }
            encodeSample(stream.emplace_back(), code, v);
        }
    }

    // A real-time frame differs from the next only in its payload: the header and its share of the
    // CRC are made once.  The stream's rate depends on this when it floods the terminal.
    static void encodeSample(RealTimeFrame& f, std::uint16_t code, std::int16_t v)
    {
        static const RealTimeFrame head = [] {
            RealTimeFrame h{};
            const std::uint8_t zero[4] = {};
            link::encodeFrame(h.data(), {0, proto::kClassMessage, proto::kRealTime, 0}, zero, 4);
            return h;
        }();
        static const std::uint32_t headCrc = link::crc32(head.data(), proto::kHeaderSize);
        std::memcpy(f.data(), head.data(), proto::kHeaderSize);
        std::uint8_t* p = f.data() + proto::kHeaderSize;
        putU16(p, code);
        putU16(p + 2, std::uint16_t(v));
        putU32(p + 4, link::crc32(p, 4, headCrc));
    }

    // Emits the ticks that are due; returns when the next one is.
    Clock::time_point runStream(Clock::time_point now)
    {
        const bool on = isStreaming();
        if (!on) {
            wasStreaming = false;
            return Clock::time_point::max();
        }
        const unsigned rate = params[kTimerRateCode];
        if (!wasStreaming || rate != tickRate) {
            wasStreaming = true;
            tickRate = rate;
            streamStart = now;
            tick = 0;
        }
        if (opt.faults.flood) return Clock::time_point::max();   // refill() keeps the queue full
        auto due = [&](std::uint64_t k) { return streamStart + std::chrono::nanoseconds(std::int64_t(k * 1'000'000'000ull / tickRate)); };
        // Far behind (the thread was held up): skip ahead instead of bursting.
        if (now - due(tick) > milliseconds(200)) {
            const std::uint64_t target = std::uint64_t(std::chrono::duration<double>(now - streamStart).count() * tickRate);
            stats.samplesDropped += (target - tick) * enabled.size();
            for (std::uint8_t code : enabled) patternCount[code] = std::uint16_t(patternCount[code] + (target - tick));
            tick = target;
        }
        while (due(tick) <= now) generateTick();
        return due(tick);
    }

    // ---------------------------------------------------------------- requests

    void handle(const link::FrameView& f, Clock::time_point now)
    {
        const link::FrameHeader& h = f.header;
        if (h.cls != proto::kClassRequest && h.cls != proto::kClassRetry) return;
        ++requestCount;
        if (opt.faults.ignoreRequestEvery && requestCount % opt.faults.ignoreRequestEvery == 0) {
            ++stats.ignored;
            return;
        }
        ++stats.requests;
        auto pl = f.payload();
        if (h.cls == proto::kClassRetry && last.valid && last.seq == h.seq && last.kind == h.kind && last.code == h.code &&
            std::equal(pl.begin(), pl.end(), last.payload.begin(), last.payload.end())) {
            ++stats.retransmissions;
            if (!last.answer.empty()) sendAnswer(last.answer, {}, now);
            return;
        }

        Outcome o = execute(h, pl);

        Command c;
        c.kind = h.kind;
        c.code = h.code;
        c.payload.assign(pl.begin(), pl.end());
        c.reply = o.answer ? o.reply : proto::kReplyNoAnswer;
        if ((h.kind == std::uint8_t(proto::Request::SendData) || h.kind == std::uint8_t(proto::Request::SendWords)) &&
            h.code < 0x2000 && pl.size() == 2) {
            c.isParamWrite = true;
            c.paramCode = h.code;
            c.paramValue = getU16(pl.data());
        }
        log.push_back(std::move(c));
        logCv.notify_all();

        last.valid = true;
        last.seq = h.seq;
        last.kind = h.kind;
        last.code = h.code;
        last.payload.assign(pl.begin(), pl.end());
        last.answer.clear();
        if (!o.answer || opt.faults.noAnswer) return;
        std::vector<std::uint8_t> payload(2 + o.data.size());
        putU16(payload.data(), o.reply);
        std::copy(o.data.begin(), o.data.end(), payload.begin() + 2);
        last.answer = frame(h.seq, proto::kClassAnswer, o.reply == proto::kReplyOk ? proto::kAck : proto::kNak, h.code,
                            payload.data(), payload.size());
        sendAnswer(last.answer, std::move(o.after), now);
    }

    void sendAnswer(const std::vector<std::uint8_t>& answer, std::vector<std::vector<std::uint8_t>> after,
                    Clock::time_point now)
    {
        if (opt.faults.noAnswer) return;
        const auto when = now + opt.faults.lateAnswer;
        queueControl(answer, when);
        if (opt.faults.answerTwice) queueControl(answer, when);
        for (auto& a : after) queueControl(std::move(a), when);
        if (opt.faults.errorReplyCode) queueControl(errorReply(opt.faults.errorReplyCode, getU16(answer.data() + 6)), when);
        ++stats.answers;
    }

    Outcome refuse(std::uint16_t code, std::uint16_t command)
    {
        Outcome o;
        if (opt.replyForm == ReplyForm::Refuse) {
            o.reply = code;
        } else {
            o.after.push_back(errorReply(code, command));
        }
        return o;
    }

    static Outcome nak(std::uint16_t code)
    {
        Outcome o;
        o.reply = code;
        return o;
    }

    Outcome execute(const link::FrameHeader& h, std::span<const std::uint8_t> p)
    {
        using R = proto::Request;
        switch (R(h.kind)) {
        case R::SendData:
        case R::SendWords:
            return sendData(h.code, p);
        case R::Query:
            if (p.size() != 2) return nak(proto::kReplyBadLength);
            return query(h.code, getU16(p.data()));
        case R::ModeChange:
            if (p.size() != 2) return nak(proto::kReplyBadLength);
            modeByte = p[0];
            subByte = p[1];
            if (modeByte == 0) calibrated = subByte != 0;
            if (modeByte == 2 && subByte == 0) enabled.clear();
            return {};
        case R::StartTest:
            test = h.code;
            wasStreaming = false;   // the stream starts afresh
            return {};
        case R::EndTest: {
            Outcome o;
            if (test) o.after.push_back(stopMessage(*test));
            test.reset();
            return o;
        }
        case R::OpenCtrl:
            controls.set(h.code);
            return {};
        case R::CloseCtrl:
            controls.reset(h.code);
            return {};
        case R::Begin: {
            programName.assign(p.begin(), p.end());
            beginArg = std::int16_t(h.code);
            test.reset();
            ++stats.connections;
            Outcome o;
            o.data = {1};
            return o;
        }
        case R::HardReset:
            test.reset();
            enabled.clear();
            modeByte = 0;
            subByte = 1;
            calibrated = true;
            controls.reset();
            receiving = false;
            stream.clear();
            last.valid = false;
            return {};
        case R::ProgramBegin:
            if (p.size() < 8) return nak(proto::kReplyBadLength);
            progSize = getU32(p.data());
            progCrc = getU32(p.data() + 4);
            progBuf.clear();
            nextChunk = 0;
            receiving = true;
            return {};
        case R::ProgramData:
            if (!receiving || h.code != nextChunk) return nak(proto::kReplyNotNow);
            if (progBuf.size() + p.size() > progSize) return nak(proto::kReplyVerifyFailed);
            progBuf.insert(progBuf.end(), p.begin(), p.end());
            ++nextChunk;
            return {};
        case R::ProgramEnd: {
            if (!receiving) return nak(proto::kReplyNotNow);
            receiving = false;
            if (p.size() != 8) return nak(proto::kReplyBadLength);
            const std::uint32_t size = getU32(p.data()), crc = getU32(p.data() + 4);
            if (size != progSize || crc != progCrc || progBuf.size() != size ||
                link::crc32(progBuf.data(), progBuf.size()) != crc)
                return nak(proto::kReplyVerifyFailed);
            progImage = progBuf;
            return {};
        }
        }
        return nak(proto::kReplyUnknown);
    }

    std::vector<std::uint8_t> stopMessage(std::uint16_t testCode)
    {
        std::uint8_t p[4];
        putU32(p, testCode);
        return frame(0, proto::kClassMessage, proto::kStop, testCode, p, 4);
    }

    Outcome sendData(std::uint16_t code, std::span<const std::uint8_t> p)
    {
        if (code < 0x2000) {
            if (p.size() != 2) return nak(proto::kReplyBadLength);
            if (code == kVersionCode) return nak(proto::kReplyUnknown);   // read-only
            std::uint16_t value = getU16(p.data());
            if (opt.faults.badWriteCode == code) {
                value ^= 1;
                opt.faults.badWriteCode.reset();
            }
            params[code] = value;
            return {};
        }
        switch (code) {
        case kEnableListCode: {
            auto end = std::find(p.begin(), p.end(), kListEnd);
            if (end == p.end() || end + 1 != p.end()) return nak(proto::kReplyBadLength);
            std::vector<std::uint8_t> list;
            for (auto it = p.begin(); it != end; ++it) {
                if (*it > kMaxSignal) return nak(proto::kReplyBadValue);
                if (std::find(list.begin(), list.end(), *it) == list.end()) list.push_back(*it);
            }
            enabled = std::move(list);
            return {};
        }
        case kSystemInfoCode:
            if (opt.eepromFault) return refuse(proto::kReplyEeprom, code);
            // The hardware settings are the technician's to choose: only the length is checked.
            if (p.size() != 198) return refuse(proto::kReplyInvalidRecord, code);
            std::copy(p.begin(), p.end(), system.begin());
            return {};
        case kMachineInfoCode: {
            if (opt.eepromFault) return refuse(proto::kReplyEeprom, code);
            if (identity && opt.identityWrite == IdentityWrite::LockOnce) return refuse(proto::kReplyIdentityStored, code);
            MachineRecord r{};
            if (p.size() != r.size()) return refuse(proto::kReplyInvalidRecord, code);
            std::copy(p.begin(), p.end(), r.begin());
            if (!validMachineRecord(r)) return refuse(proto::kReplyInvalidRecord, code);
            machine = r;
            identity = true;
            return {};
        }
        case kDateTimeCode:
            if (!validDateTime(p.data(), p.size())) return nak(proto::kReplyBadValue);
            dateTime.assign(p.begin(), p.end());
            return {};
        default:
            return nak(proto::kReplyUnknown);
        }
    }

    Outcome query(std::uint16_t code, std::uint16_t n)
    {
        Outcome o;
        if (code == kSystemInfoCode) {
            if (n != system.size()) return nak(proto::kReplyBadLength);
            o.data.assign(system.begin(), system.end());
        } else if (code == kMachineInfoCode) {
            if (n != machine.size()) return nak(proto::kReplyBadLength);
            o.data.assign(machine.begin(), machine.end());
        } else if (code == kVersionCode) {
            if (!opt.connectorVersion) {
                o.answer = false;
                return o;
            }
            if (n != 2) return nak(proto::kReplyBadLength);
            o.data = {std::uint8_t(*opt.connectorVersion >> 8), std::uint8_t(*opt.connectorVersion)};
        } else if (code < 0x2000) {
            if (n != 2) return nak(proto::kReplyBadLength);
            o.data = {std::uint8_t(params[code] >> 8), std::uint8_t(params[code])};
        } else {
            return nak(proto::kReplyUnknown);
        }
        return o;
    }

    // ---------------------------------------------------------------- the service thread

    void run()
    {
        link::FrameDecoder decoder;
        std::vector<std::uint8_t> in(64 * 1024);
        std::uint64_t reportedBad = 0;
        for (;;) {
            Clock::time_point wait = Clock::now() + milliseconds(200);
            bool wantOut = false;
            {
                std::lock_guard lock(m);
                if (stopFlag) return;
                const auto now = Clock::now();
                wait = std::min(wait, runStream(now));
                refill(now);
                if (!control.empty() && control.front().notBefore > now) wait = std::min(wait, control.front().notBefore);
                // A few writes per pass, so that requests are read between them however busy the stream.
                for (int pass = 0;; ++pass) {
                    const std::size_t allow = allowance(Clock::now(), wait);
                    if (allow == 0) break;
                    if (pass == 8 || !writeOut(allow)) {
                        wantOut = true;   // the terminal is full (or it is time to read): poll for room
                        break;
                    }
                    refill(Clock::now());
                }
            }
            pollfd fds[2] = {{master, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
            const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(wait - Clock::now()).count();
            const int timeout = ms <= 0 ? 0 : int((ms + 999) / 1000);
            int r = ::poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR) return;
            if (fds[1].revents) {
                std::uint64_t v;
                [[maybe_unused]] auto n = ::read(wake, &v, sizeof v);
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = ::read(master, in.data(), in.size());
                if (n > 0) {
                    std::lock_guard lock(m);
                    decoder.feed(in.data(), std::size_t(n));
                    link::FrameView f;
                    const auto now = Clock::now();
                    while (decoder.next(f)) handle(f, now);
                    const auto& ds = decoder.stats();
                    stats.badFrames += ds.badCrc + ds.badHeaders - reportedBad;
                    reportedBad = ds.badCrc + ds.badHeaders;
                }
            }
        }
    }
};

// -------------------------------------------------------------------- public members

Simulator::Simulator(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
Simulator::~Simulator()
{
    stop();
}

bool Simulator::start() { return m_impl->start(); }
void Simulator::stop() { m_impl->stop(); }
void Simulator::hangUp() { m_impl->stop(); }

bool Simulator::running() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->thread.joinable();
}

std::string Simulator::slavePath() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->path;
}

std::vector<Command> Simulator::commands() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->log;
}

std::vector<ParamWrite> Simulator::paramWrites() const
{
    std::lock_guard lock(m_impl->m);
    std::vector<ParamWrite> w;
    for (const Command& c : m_impl->log)
        if (c.isParamWrite) w.push_back({c.paramCode, c.paramValue});
    return w;
}

void Simulator::clearCommands()
{
    std::lock_guard lock(m_impl->m);
    m_impl->log.clear();
}

bool Simulator::waitForCommands(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->m);
    return m_impl->logCv.wait_for(lock, timeout, [&] { return m_impl->log.size() >= n; });
}

std::uint16_t Simulator::param(std::uint16_t code) const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->params[code];
}

void Simulator::setParam(std::uint16_t code, std::uint16_t value)
{
    std::lock_guard lock(m_impl->m);
    m_impl->params[code] = value;
}

SystemRecord Simulator::systemRecord() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->system;
}

void Simulator::setSystemRecord(const SystemRecord& r)
{
    std::lock_guard lock(m_impl->m);
    m_impl->system = r;
}

MachineRecord Simulator::machineRecord() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->machine;
}

void Simulator::setMachineRecord(const MachineRecord& r)
{
    std::lock_guard lock(m_impl->m);
    m_impl->machine = r;
}

bool Simulator::identityStored() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->identity;
}

void Simulator::setIdentityStored(bool stored)
{
    std::lock_guard lock(m_impl->m);
    m_impl->identity = stored;
}

void Simulator::setIdentityWrite(IdentityWrite w)
{
    std::lock_guard lock(m_impl->m);
    m_impl->opt.identityWrite = w;
}

void Simulator::setReplyForm(ReplyForm f)
{
    std::lock_guard lock(m_impl->m);
    m_impl->opt.replyForm = f;
}

void Simulator::setEepromFault(bool on)
{
    std::lock_guard lock(m_impl->m);
    m_impl->opt.eepromFault = on;
}

void Simulator::setConnectorVersion(std::optional<std::uint16_t> v)
{
    std::lock_guard lock(m_impl->m);
    m_impl->opt.connectorVersion = v;
}

std::string Simulator::lastDateTime() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->dateTime;
}

std::uint8_t Simulator::mode() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->modeByte;
}

std::uint8_t Simulator::subMode() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->subByte;
}

bool Simulator::controlOn(std::uint16_t control) const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->controls.test(control);
}

std::optional<std::uint16_t> Simulator::runningTest() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->test;
}

std::vector<std::uint8_t> Simulator::enabledSignals() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->enabled;
}

bool Simulator::streaming() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->isStreaming();
}

std::string Simulator::programFileName() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->programName;
}

int Simulator::beginMode() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->beginArg;
}

std::vector<std::uint8_t> Simulator::programImage() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->progImage;
}

void Simulator::endTest()
{
    {
        std::lock_guard lock(m_impl->m);
        if (!m_impl->test) return;
        m_impl->queueControl(m_impl->stopMessage(*m_impl->test), Clock::now());
        m_impl->test.reset();
    }
    m_impl->poke();
}

void Simulator::sendErrorReply(std::uint16_t code, std::uint16_t command)
{
    {
        std::lock_guard lock(m_impl->m);
        m_impl->queueControl(m_impl->errorReply(code, command), Clock::now());
    }
    m_impl->poke();
}

void Simulator::sendRealTime(std::uint16_t signal, std::int16_t sample)
{
    {
        std::lock_guard lock(m_impl->m);
        std::uint8_t p[4];
        putU16(p, signal);
        putU16(p + 2, std::uint16_t(sample));
        m_impl->queueControl(m_impl->frame(0, proto::kClassMessage, proto::kRealTime, 0, p, 4), Clock::now());
    }
    m_impl->poke();
}

void Simulator::sendRawBytes(std::size_t count)
{
    {
        std::lock_guard lock(m_impl->m);
        m_impl->rawPending += count;
    }
    m_impl->poke();
}

void Simulator::setBytesPerSecond(unsigned bps)
{
    {
        std::lock_guard lock(m_impl->m);
        m_impl->opt.bytesPerSecond = bps;
        m_impl->tokens = 0;
        m_impl->tokenTime = Clock::now();
    }
    m_impl->poke();
}

void Simulator::setTestPattern(bool on)
{
    std::lock_guard lock(m_impl->m);
    m_impl->opt.testPattern = on;
}

void Simulator::setFaults(const Faults& f)
{
    {
        std::lock_guard lock(m_impl->m);
        m_impl->opt.faults = f;
        m_impl->byteCount = m_impl->frameCount = m_impl->requestCount = 0;
        m_impl->pausedForByte = false;
    }
    m_impl->poke();
}

Faults Simulator::faults() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->opt.faults;
}

void Simulator::clearFaults()
{
    setFaults({});
}

Stats Simulator::stats() const
{
    std::lock_guard lock(m_impl->m);
    return m_impl->stats;
}

const char* Command::kindName() const
{
    return proto::requestName(kind);
}

// -------------------------------------------------------------------- faults by name

bool parseFault(std::string_view text, Faults& f, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error) *error = std::string(why) + ": " + std::string(text);
        return false;
    };
    const auto eq = text.find('=');
    const std::string_view name = text.substr(0, eq);
    const std::string value = eq == std::string_view::npos ? std::string() : std::string(text.substr(eq + 1));
    auto number = [&](unsigned long& out) {
        char* end = nullptr;
        out = std::strtoul(value.c_str(), &end, 10);
        return !value.empty() && end && *end == 0;
    };
    unsigned long n = 0;
    if (name == "none") {
        f = {};
    } else if (name == "drop") {
        if (!number(n) || n < 1) return fail("drop=N needs N >= 1");
        f.dropByteEvery = unsigned(n);
    } else if (name == "corrupt") {
        if (!number(n) || n < 1) return fail("corrupt=N needs N >= 1");
        f.corruptByteEvery = unsigned(n);
    } else if (name == "delay") {
        const auto colon = value.find(':');
        char* end = nullptr;
        const unsigned long every = std::strtoul(value.c_str(), &end, 10);
        if (colon == std::string::npos || every < 1 || end != value.c_str() + colon) return fail("delay=N:MS");
        const unsigned long ms = std::strtoul(value.c_str() + colon + 1, &end, 10);
        if (!end || *end) return fail("delay=N:MS");
        f.delayByteEvery = unsigned(every);
        f.byteDelay = milliseconds(ms);
    } else if (name == "silent") {
        f.noAnswer = true;
    } else if (name == "late") {
        if (!number(n)) return fail("late=MS");
        f.lateAnswer = milliseconds(n);
    } else if (name == "twice") {
        f.answerTwice = true;
    } else if (name == "errors") {
        if (!number(n) || n < 1 || n > 0xFFFF) return fail("errors=CODE needs 1..65535");
        f.errorReplyCode = std::uint16_t(n);
    } else if (name == "flood") {
        f.flood = true;
    } else if (name == "garbage") {
        if (!number(n) || n < 1) return fail("garbage=N needs N >= 1");
        f.garbageEvery = unsigned(n);
    } else if (name == "ignore") {
        if (!number(n) || n < 1) return fail("ignore=N needs N >= 1");
        f.ignoreRequestEvery = unsigned(n);
    } else if (name == "badwrite") {
        if (!number(n) || n >= 0x2000) return fail("badwrite=CODE needs a parameter code below 8192");
        f.badWriteCode = std::uint16_t(n);
    } else {
        return fail("unknown fault");
    }
    return true;
}

const char* faultHelp()
{
    return "  drop=N        every N-th byte the device sends is lost\n"
           "  corrupt=N     every N-th byte sent has bits flipped\n"
           "  delay=N:MS    a pause of MS milliseconds before every N-th byte sent\n"
           "  silent        requests are not answered\n"
           "  late=MS       answers leave MS milliseconds late\n"
           "  twice         every answer is sent twice\n"
           "  errors=CODE   every answer is followed by an error reply with CODE\n"
           "  flood         the stream runs as fast as the link takes\n"
           "  garbage=N     random bytes after every N-th frame\n"
           "  ignore=N      every N-th request is lost on its way in\n"
           "  badwrite=CODE the next write of parameter CODE stores another value\n"
           "  none          no faults\n";
}

// -------------------------------------------------------------------- ScopedPort

ScopedPort::ScopedPort(std::string name, const std::string& path) : m_var("TELLAN_PORT_" + std::move(name))
{
    if (const char* v = std::getenv(m_var.c_str())) m_previous = v;
    ::setenv(m_var.c_str(), path.c_str(), 1);
}

ScopedPort::~ScopedPort()
{
    if (m_previous)
        ::setenv(m_var.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_var.c_str());
}

} // namespace tellan::devsim
