// In-process channel pair: two bounded byte buffers under one lock, a pseudo-terminal without a kernel.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "link/channel.h"

namespace tellan::link {

namespace detail {

// Bytes flowing to one side.
class Pipe
{
public:
    explicit Pipe(std::size_t capacity) : m_buf(capacity) {}

    std::size_t size() const { return m_size; }
    std::size_t room() const { return m_buf.size() - m_size; }
    // Only the indexes are reset; the old bytes stay in the buffer until later writes cover them.
    void clear() { m_head = m_size = 0; }

    // Takes as many bytes as fit and returns that count, 0 when full. The copy goes in at most two
    // pieces because the free space can wrap: with 8 slots, head 6 and size 1, four bytes go as
    // one into slot 7 and three into slots 0 to 2.
    std::size_t put(const std::uint8_t* p, std::size_t n)
    {
        n = std::min(n, room());
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (m_head + m_size) % m_buf.size();
            const std::size_t k = std::min(n - done, m_buf.size() - at);
            std::copy_n(p + done, k, m_buf.begin() + std::ptrdiff_t(at));
            m_size += k;
            done += k;
        }
        return n;
    }

    std::size_t take(std::uint8_t* p, std::size_t n)
    {
        n = std::min(n, m_size);
        for (std::size_t done = 0; done < n;) {
            const std::size_t k = std::min(n - done, m_buf.size() - m_head);
            std::copy_n(m_buf.begin() + std::ptrdiff_t(m_head), k, p + done);
            m_head = (m_head + k) % m_buf.size();
            m_size -= k;
            done += k;
        }
        return n;
    }

private:
    std::vector<std::uint8_t> m_buf;
    std::size_t m_head = 0, m_size = 0;
};

// Shared by both ends, so it lives until the last of them is gone. Every field is read and written
// under `m`. Readers and writers of both sides wait on the one `cv`, hence notify_all: a single
// notification could reach a thread that waits for something else.
struct PairCore
{
    explicit PairCore(std::size_t capacity) : inbound{Pipe(capacity), Pipe(capacity)} {}

    std::mutex m;
    std::condition_variable cv;   // any change of either side
    Pipe inbound[2];              // inbound[s]: what side s reads
    bool closed[2] = {false, false};
    bool wake[2] = {false, false};
    long speed[2] = {9600, 9600};
};

} // namespace detail

namespace {

using Clock = InProcessChannel::Clock;

// A negative time-out means no deadline. The callers test for max() and then use the wait without
// a time.
Clock::time_point deadlineOf(int timeoutMs)
{
    return timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

InProcessChannel::InProcessChannel(std::shared_ptr<detail::PairCore> core, int side) : m_core(std::move(core)), m_side(side)
{
}

InProcessChannel::~InProcessChannel()
{
    close();
}

// The order of the checks matters. This side's own close comes first, then a wake, which is used
// up by the one read that reports it. Pending bytes come before the peer's close, so what the peer
// wrote before hanging up is still delivered and Lost appears only once the pipe is empty.
IoStatus InProcessChannel::read(std::uint8_t* buf, std::size_t cap, std::size_t& got, int timeoutMs)
{
    got = 0;
    const auto deadline = deadlineOf(timeoutMs);
    detail::PairCore& c = *m_core;
    std::unique_lock lock(c.m);
    for (;;) {
        if (c.closed[m_side]) return IoStatus::Closed;
        if (c.wake[m_side]) {
            c.wake[m_side] = false;
            return IoStatus::Woken;
        }
        if (c.inbound[m_side].size() > 0) {
            got = c.inbound[m_side].take(buf, cap);
            c.cv.notify_all();
            return IoStatus::Ok;
        }
        if (c.closed[1 - m_side]) return IoStatus::Lost;
        // A time-out counts only if nothing happened meanwhile; the state is looked at again under
        // the lock, and a byte or a close that came just at the deadline sends the loop round once
        // more.
        if (deadline == Clock::time_point::max())
            c.cv.wait(lock);
        else if (c.cv.wait_until(lock, deadline) == std::cv_status::timeout && c.inbound[m_side].size() == 0 &&
                 !c.wake[m_side] && !c.closed[m_side] && !c.closed[1 - m_side])
            return IoStatus::TimedOut;
    }
}

// Returns Ok only when all bytes are in the peer's pipe; one deadline covers the whole call. On
// any other status a first part may already have been handed over, and the caller isn't told how
// much. The wake flag is left alone for the reader.
IoStatus InProcessChannel::write(const std::uint8_t* data, std::size_t n, int timeoutMs)
{
    const auto deadline = deadlineOf(timeoutMs);
    detail::PairCore& c = *m_core;
    detail::Pipe& to = c.inbound[1 - m_side];
    std::unique_lock lock(c.m);
    while (n > 0) {
        if (c.closed[m_side]) return IoStatus::Closed;
        if (c.closed[1 - m_side]) return IoStatus::Lost;
        if (const std::size_t put = to.put(data, n)) {
            data += put;
            n -= put;
            c.cv.notify_all();
            continue;
        }
        if (deadline == Clock::time_point::max())
            c.cv.wait(lock);
        else if (c.cv.wait_until(lock, deadline) == std::cv_status::timeout && to.room() == 0)
            return IoStatus::TimedOut;
    }
    return IoStatus::Ok;
}

// Never waits: Ok with `got` at 0 means that nothing is there yet. A pending wake is neither
// reported nor cleared.
IoStatus InProcessChannel::readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got)
{
    got = 0;
    detail::PairCore& c = *m_core;
    std::lock_guard lock(c.m);
    if (c.closed[m_side]) return IoStatus::Closed;
    if (c.inbound[m_side].size() > 0) {
        got = c.inbound[m_side].take(buf, cap);
        c.cv.notify_all();
        return IoStatus::Ok;
    }
    return c.closed[1 - m_side] ? IoStatus::Lost : IoStatus::Ok;
}

// Never waits either; `put` may be less than `n`, even 0 with Ok, and the rest stays with the
// caller.
IoStatus InProcessChannel::writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put)
{
    put = 0;
    detail::PairCore& c = *m_core;
    std::lock_guard lock(c.m);
    if (c.closed[m_side]) return IoStatus::Closed;
    if (c.closed[1 - m_side]) return IoStatus::Lost;
    put = c.inbound[1 - m_side].put(data, n);
    if (put) c.cv.notify_all();
    return IoStatus::Ok;
}

// Gives no reason for returning, so the caller finds out through readSome() and writeSome(). Once
// either side is closed it returns at once.
void InProcessChannel::waitReady(bool wantRoom, Clock::time_point deadline)
{
    detail::PairCore& c = *m_core;
    std::unique_lock lock(c.m);
    auto ready = [&] {
        return c.inbound[m_side].size() > 0 || (wantRoom && c.inbound[1 - m_side].room() > 0) || c.wake[m_side] ||
               c.closed[m_side] || c.closed[1 - m_side];
    };
    if (deadline == Clock::time_point::max())
        c.cv.wait(lock, ready);
    else
        c.cv.wait_until(lock, deadline, ready);
    // Cleared whatever ended the wait, so a wake that coincides with data or the deadline doesn't
    // cut the next wait short.
    c.wake[m_side] = false;
}

void InProcessChannel::discardInput()
{
    detail::PairCore& c = *m_core;
    std::lock_guard lock(c.m);
    c.inbound[m_side].clear();
    // The emptied pipe has room again, which a blocked writer on the other side may be waiting
    // for.
    c.cv.notify_all();
}

// The speed is only remembered, separately for each side; it doesn't slow the transfer.
bool InProcessChannel::setSpeed(long bps)
{
    if (!isLineSpeed(bps)) return false;
    std::lock_guard lock(m_core->m);
    if (m_core->closed[m_side]) return false;
    m_core->speed[m_side] = bps;
    return true;
}

long InProcessChannel::speed() const
{
    std::lock_guard lock(m_core->m);
    return m_core->speed[m_side];
}

// Unread bytes stay in the peer's pipe. The notification releases waiting threads on both sides;
// closing twice does nothing.
void InProcessChannel::close()
{
    std::lock_guard lock(m_core->m);
    if (m_core->closed[m_side]) return;
    m_core->closed[m_side] = true;
    m_core->cv.notify_all();
}

// False as soon as either side closes, although read() may still deliver bytes left by the peer.
bool InProcessChannel::isOpen() const
{
    std::lock_guard lock(m_core->m);
    return !m_core->closed[m_side] && !m_core->closed[1 - m_side];
}

bool InProcessChannel::isLost() const
{
    return peerClosed();
}

bool InProcessChannel::peerClosed() const
{
    std::lock_guard lock(m_core->m);
    return m_core->closed[1 - m_side];
}

// The flag stays set until a read or waitReady() uses it, so a wake that comes before the wait
// isn't missed; several in a row count as one.
void InProcessChannel::wakeReader()
{
    std::lock_guard lock(m_core->m);
    m_core->wake[m_side] = true;
    m_core->cv.notify_all();
}

ChannelPair makeChannelPair(std::size_t capacity)
{
    // With no slot at all, write() could never place a byte.
    auto core = std::make_shared<detail::PairCore>(std::max<std::size_t>(capacity, 1));
    return {std::make_shared<InProcessChannel>(core, 0), std::make_shared<InProcessChannel>(core, 1)};
}

} // namespace tellan::link
