// The retry engine: a request, its retransmissions, and the answer that pairs with it.
#include "dravo_detail.h"

namespace tellan::link::detail {

Requester::Requester() : m_seq(unsigned(Clock::now().time_since_epoch().count())) {}

std::uint8_t Requester::nextSeq()
{
    // After 255 the byte wraps to 0, so the loop takes another number and returns 1.
    for (;;) {
        auto s = std::uint8_t(m_seq.fetch_add(1) + 1);
        if (s != 0) return s;   // 0 marks unsolicited messages
    }
}

Answer Requester::exchange(Receiver& rx, proto::Request kind, std::uint16_t code, const std::uint8_t* payload,
                           std::size_t n)
{
    static const Answer linkDown{Outcome::LinkDown, proto::kReplyLinkDown, {}};
    // One exchange at a time, since the receiver holds a single expected answer. The deadline is
    // taken after the lock, so waiting for another caller's exchange does not use up this one's
    // time.
    std::lock_guard inFlight(m_inFlight);
    const unsigned long t = timeout.load();
    const auto deadline = Clock::now() + milliseconds(t);
    const std::size_t answerBytes = kind == proto::Request::Query && n == 2 ? getU16(payload) : 0;
    const auto interval = retryInterval(t, m_srttMs.load(), speed.load(), proto::kMinFrame * 2 + n + 2 + answerBytes);
    const auto sent = Clock::now();
    std::uint8_t frame[proto::kMaxFrame];
    const FrameHeader h{nextSeq(), proto::kClassRequest, std::uint8_t(kind), code};
    const std::size_t len = encodeFrame(frame, h, payload, n);
    // The expectation is set before the first write: an answer arriving without one would be
    // counted as stale and dropped.
    if (!rx.expect(h.seq, code)) return linkDown;
    struct Forget
    {
        Receiver& rx;
        ~Forget() { rx.forget(); }
    } forget{rx};

    bool retry = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        const IoStatus ws = left > 0 ? rx.channel()->write(frame, len, int(left)) : IoStatus::TimedOut;
        if (ws == IoStatus::Closed || ws == IoStatus::Lost) return linkDown;
        Answer a;
        switch (rx.waitAnswer(std::min(Clock::now() + interval, deadline), a)) {
        case Receiver::Wait::Answered:
            if (!retry) {
                // Round trips of answered first transmissions only: a retried one is ambiguous.
                const double rtt = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                // A running mean that moves an eighth of the way: from 40 ms, a round trip of 80
                // ms gives 35 + 10 = 45 ms.
                m_srttMs.store(0.875 * m_srttMs.load() + 0.125 * rtt);
            }
            return a;
        case Receiver::Wait::Dead:
            return linkDown;
        case Receiver::Wait::TimedOut:
            break;
        }
        if (Clock::now() >= deadline) return {};
        if (!retry) {
            // The same bytes again, marked as a retransmission so the device does not repeat it.
            frame[4] = proto::kClassRetry;
            fixFrameChecks(std::span<std::uint8_t>(frame, len));
            // The sequence number stays the same, so a late answer to the first transmission still
            // pairs with this request. Later rounds send the frame as it is now marked.
            retry = true;
        }
        ++retransmissions;
    }
}

} // namespace tellan::link::detail
