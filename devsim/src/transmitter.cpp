// The simulated device's output: order, stream timing, pacing.
#include "devsim/transmitter.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace tellan::devsim {

namespace proto = link::proto;
using std::chrono::milliseconds;

Transmitter::Transmitter(DeviceModel& model, FaultFilter& filter) : m_model(model), m_filter(filter) {}

void Transmitter::queue(Frame bytes, Clock::time_point when)
{
    // Frames leave in order: a later one never overtakes an earlier, late one.
    if (!m_control.empty() && m_control.back().notBefore > when) when = m_control.back().notBefore;
    m_control.push_back({std::move(bytes), when});
}

void Transmitter::sendRaw(std::size_t count)
{
    m_rawPending += count;
}

void Transmitter::setBytesPerSecond(unsigned bps, Clock::time_point now)
{
    m_bytesPerSecond = bps;
    m_tokens = 0;
    m_tokenTime = now;
}

void Transmitter::faultsChanged()
{
    m_sentSinceFaults = 0;
    m_pauseUntil.reset();
}

void Transmitter::setReplay(std::unique_ptr<ReplaySource> source)
{
    m_replay = std::move(source);
    clearStream();
    m_wasStreaming = false;   // a stream that runs begins again from the new source
}

void Transmitter::clear()
{
    m_control.clear();
    clearStream();
    m_rawPending = 0;
    m_out.clear();
    m_outPos = 0;
    m_pauseUntil.reset();
}

void Transmitter::clearStream()
{
    m_counters.samplesCleared += streamWaiting();
    m_stream.clear();
    m_streamHead = 0;
}

double Transmitter::lineRate() const
{
    const double paced = m_bytesPerSecond;
    const double delayed = m_filter.faults().delayRate();
    if (paced > 0 && delayed > 0) return std::min(paced, delayed);
    return std::max(paced, delayed);
}

std::size_t Transmitter::streamCap() const
{
    const double rate = lineRate();
    if (rate <= 0) return kStreamQueueFrames;
    return std::clamp<std::size_t>(std::size_t(rate / 170), 16, kStreamQueueFrames);
}

std::size_t Transmitter::outTarget() const
{
    const double rate = lineRate();
    if (rate <= 0) return kOutChunk;
    return std::clamp<std::size_t>(std::size_t(rate / 20), 1, kOutChunk);
}

namespace {

// A real-time frame differs from the next only in its payload: the header is made once, and the
// CRC, affine in the payload's bits, is its value for a zero payload xor one looked-up share per
// payload byte.  The stream's rate depends on this when it floods the line.
struct RealTimeCoder
{
    static constexpr std::size_t kPayload = 4;
    std::uint8_t head[proto::kHeaderSize];
    std::uint32_t zeroCrc;
    std::uint32_t share[kPayload][256];

    RealTimeCoder()
    {
        auto crcOf = [](const std::uint8_t* payload, std::uint8_t* frame = nullptr) {
            std::uint8_t f[proto::kMinFrame + kPayload];
            link::encodeFrame(f, {0, proto::kClassMessage, proto::kRealTime, 0}, payload, kPayload);
            if (frame) std::memcpy(frame, f, proto::kHeaderSize);
            return link::getU32(f + proto::kHeaderSize + kPayload);
        };
        const std::uint8_t zero[kPayload] = {};
        zeroCrc = crcOf(zero, head);
        for (std::size_t at = 0; at < kPayload; ++at)
            for (unsigned b = 0; b < 256; ++b) {
                std::uint8_t payload[kPayload] = {};
                payload[at] = std::uint8_t(b);
                share[at][b] = crcOf(payload) ^ zeroCrc;
            }
    }
};
} // namespace

void Transmitter::encodeSample(RealTimeFrame& f, std::uint16_t code, std::int16_t v)
{
    static_assert(sizeof(RealTimeFrame) == kRealTimeFrame, "the stream's frames lie back to back");
    static const RealTimeCoder kCoder;
    std::memcpy(f.data(), kCoder.head, proto::kHeaderSize);
    std::uint8_t* p = f.data() + proto::kHeaderSize;
    link::putU16(p, code);
    link::putU16(p + 2, std::uint16_t(v));
    const auto& s = kCoder.share;
    link::putU32(p + 4, kCoder.zeroCrc ^ s[0][p[0]] ^ s[1][p[1]] ^ s[2][p[2]] ^ s[3][p[3]]);
}

void Transmitter::generateTick()
{
    const double t = double(m_tick) / double(std::max(m_tickRate, 1u));
    ++m_tick;
    for (std::uint8_t code : m_model.enabledSignals()) {
        const std::int16_t v = m_model.sample(code, t);
        if (streamWaiting() >= streamCap()) {
            ++m_counters.samplesDropped;
            continue;
        }
        encodeSample(m_stream.emplace_back(), code, v);
    }
}

bool Transmitter::replaying() const
{
    return m_replay && m_wasStreaming && m_model.streaming() && m_model.streamEpoch() == m_epoch;
}

// Takes the rows due by `now` while the stream's queue has room; true when it took any.
bool Transmitter::pullReplay(Clock::time_point now)
{
    std::bitset<32> enabled;
    for (std::uint8_t code : m_model.enabledSignals())
        if (code < enabled.size()) enabled.set(code);
    bool took = false;
    ReplaySample s;
    while (streamWaiting() < streamCap() && m_replay->next(now, enabled, s)) {
        encodeSample(m_stream.emplace_back(), s.code, s.raw);
        took = true;
    }
    return took;
}

Transmitter::Clock::time_point Transmitter::generate(Clock::time_point now)
{
    if (!m_model.streaming()) {
        // Samples of a stream that has ended are stale: they never follow its end.
        clearStream();
        m_wasStreaming = false;
        return Clock::time_point::max();
    }
    const unsigned rate = m_model.timerRate();
    if (m_model.streamEpoch() != m_epoch) {
        clearStream();
        m_epoch = m_model.streamEpoch();
        m_wasStreaming = false;
    }
    if (m_replay) {
        // The recording keeps its own pace: the host's timer rate does not change it.
        if (!m_wasStreaming) {
            m_wasStreaming = true;
            m_replay->restart(now);
        }
        pullReplay(now);
        const auto next = m_replay->nextDue();
        // Rows due that the queue has no room for: the line's room wakes the caller first.
        return next <= now ? now + milliseconds(5) : next;
    }
    if (!m_wasStreaming || rate != m_tickRate) {
        m_wasStreaming = true;
        m_tickRate = rate;
        m_streamStart = now;
        m_tick = 0;
    }
    if (m_filter.faults().flood) return Clock::time_point::max();   // refill() keeps the queue full
    auto due = [&](std::uint64_t k) {
        return m_streamStart + std::chrono::nanoseconds(std::int64_t(k * 1'000'000'000ull / m_tickRate));
    };
    // Far behind (the thread was held up): skip ahead instead of bursting.
    if (now - due(m_tick) > milliseconds(200)) {
        const auto target = std::uint64_t(std::chrono::duration<double>(now - m_streamStart).count() * m_tickRate);
        m_counters.samplesDropped += (target - m_tick) * m_model.enabledSignals().size();
        m_model.skipSamples(target - m_tick);
        m_tick = target;
    }
    while (due(m_tick) <= now) generateTick();
    return due(m_tick);
}

// Waiting samples, in order, until the bytes on their way reach `target`.
void Transmitter::sendStream(std::size_t target)
{
    const std::size_t have = m_out.size() - m_outPos;
    const std::size_t frames = std::min(streamWaiting(), (target - have + kRealTimeFrame - 1) / kRealTimeFrame);
    const auto* first = reinterpret_cast<const std::uint8_t*>(m_stream.data() + m_streamHead);
    m_filter.passFrames({first, frames * kRealTimeFrame}, kRealTimeFrame, m_out);
    m_streamHead += frames;
    m_counters.samplesSent += frames;
    if (m_streamHead == m_stream.size()) {
        m_stream.clear();
        m_streamHead = 0;
    } else if (m_streamHead >= kStreamQueueFrames) {
        m_stream.erase(m_stream.begin(), m_stream.begin() + std::ptrdiff_t(m_streamHead));
        m_streamHead = 0;
    }
}

void Transmitter::refill(Clock::time_point now)
{
    if (m_outPos > 0 && (m_outPos == m_out.size() || m_outPos >= 4096)) {
        m_out.erase(m_out.begin(), m_out.begin() + std::ptrdiff_t(m_outPos));
        m_outPos = 0;
    }
    const bool flood = !m_replay && m_filter.faults().flood && m_model.streaming();
    const bool replay = replaying();
    auto fillStream = [&] {
        while (streamWaiting() < streamCap()) generateTick();
    };
    if (flood) fillStream();
    const std::size_t target = outTarget();
    while (m_out.size() - m_outPos < target) {
        if (!m_control.empty() && m_control.front().notBefore <= now) {
            m_filter.pass(m_control.front().bytes, m_out);
            m_control.pop_front();
        } else if (streamWaiting()) {
            sendStream(target);
        } else if (replay && pullReplay(now)) {
            // more rows were due than the queue held
        } else if (flood) {
            fillStream();   // as many as the line takes, in writes as large as raw bytes get
        } else if (m_rawPending) {
            const std::size_t n = std::min(m_rawPending, kOutChunk);
            m_out.insert(m_out.end(), n, std::uint8_t(0));
            m_rawPending -= n;
        } else {
            break;
        }
    }
}

std::span<const std::uint8_t> Transmitter::ready(Clock::time_point now, Clock::time_point& wake)
{
    refill(now);
    if (!m_control.empty() && m_control.front().notBefore > now) wake = std::min(wake, m_control.front().notBefore);
    std::size_t allow = m_out.size() - m_outPos;
    if (allow == 0) return {};
    const std::size_t toNext = m_filter.bytesBeforePause(m_sentSinceFaults);
    if (toNext == 0) {
        if (!m_pauseUntil) m_pauseUntil = now + m_filter.faults().byteDelay;
        if (now < *m_pauseUntil) {
            wake = std::min(wake, *m_pauseUntil);
            return {};
        }
        allow = 1;   // the delayed byte
    } else {
        allow = std::min(allow, toNext);
    }
    if (m_bytesPerSecond) {
        const double bps = m_bytesPerSecond;
        m_tokens = std::min(m_tokens + std::chrono::duration<double>(now - m_tokenTime).count() * bps,
                            std::max(1.0, bps / 100));
        m_tokenTime = now;
        if (m_tokens < 1) {
            wake = std::min(wake, now + std::chrono::microseconds(long(1e6 * (1 - m_tokens) / bps) + 1));
            return {};
        }
        allow = std::min(allow, std::size_t(m_tokens));
    }
    return {m_out.data() + m_outPos, allow};
}

void Transmitter::sent(std::size_t n)
{
    if (n == 0) return;
    m_outPos += n;
    m_counters.bytesSent += n;
    m_sentSinceFaults += n;
    m_pauseUntil.reset();
    if (m_bytesPerSecond) m_tokens -= double(n);
}

} // namespace tellan::devsim
