// Pseudo-terminal and in-process lines of the simulated device.
#include "transport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace tellan::devsim::detail {

PtyTransport::~PtyTransport()
{
    for (int* fd : {&m_master, &m_slave, &m_wake})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

// Call once per object: each step stores its descriptor straight into a member. A failure part way
// leaves the earlier ones set, and the destructor closes whichever are not -1.
bool PtyTransport::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        std::fprintf(stderr, "devsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        std::fprintf(stderr, "devsim: no pseudo-terminal name: %s\n", std::strerror(errno));
        return false;
    }
    m_path = name;
    // Holding the terminal side open keeps the pty alive between host sessions, and raw mode
    // from the start keeps the line discipline from echoing or translating anything.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0) {
        std::fprintf(stderr, "devsim: cannot open %s: %s\n", name, std::strerror(errno));
        return false;
    }
    ::cfmakeraw(&t);
    // CLOCAL ignores modem control lines and CREAD enables input.
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(m_slave, TCSANOW, &t);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        std::fprintf(stderr, "devsim: no event descriptor: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// A read that would block returns -1 and leaves `got` at 0, meaning nothing now. The session is
// always 0, matching the base class's session(), which this class does not override.
Transport::Status PtyTransport::readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got, std::uint64_t& session)
{
    got = 0;
    session = 0;
    const ssize_t n = ::read(m_master, buf, cap);
    if (n > 0) got = std::size_t(n);
    return Status::Ok;   // the device holds the terminal side: the host can always come back
}

// The write may be short: `put` says how many of the `n` bytes were taken, and the rest stay with
// the caller.
Transport::Status PtyTransport::writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put)
{
    put = 0;
    const ssize_t w = ::write(m_master, data, n);
    if (w > 0) put = std::size_t(w);
    return Status::Ok;
}

void PtyTransport::wait(bool wantRoom, Clock::time_point until)
{
    pollfd fds[2] = {{m_master, short(POLLIN | (wantRoom ? POLLOUT : 0)), 0}, {m_wake, POLLIN, 0}};
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
    // Rounds up to whole milliseconds, so a wait of 1 us becomes 1 ms and 1500 us becomes 2 ms;
    // rounding down would make poll return early and spin until the deadline. A time already past
    // gives 0, and no deadline gives -1, which blocks.
    const int timeout = until == Clock::time_point::max() ? -1 : us <= 0 ? 0 : int(std::min<long long>((us + 999) / 1000, 1 << 30));
    if (::poll(fds, 2, timeout) > 0 && fds[1].revents) {
        std::uint64_t v;
        // Reading resets the event counter, so several wakes collapse into one; left unread, it
        // would make every later poll return at once.
        [[maybe_unused]] auto n = ::read(m_wake, &v, sizeof v);
    }
}

void PtyTransport::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

ChannelTransport::~ChannelTransport()
{
    hangUp();
}

std::shared_ptr<link::ByteChannel> ChannelTransport::connect()
{
    link::ChannelPair pair = link::makeChannelPair();
    std::shared_ptr<link::InProcessChannel> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_end);
        m_end = pair.device;
        // Changes under the same lock as m_end, so current() always returns a matching pair. The
        // first connection is session 1.
        ++m_session;
    }
    if (old) old->close();   // also ends a wait on it
    m_idle.notify_all();
    return pair.host;
}

// The session number stays as it was; only connect() advances it. A repeated call finds no end to
// close.
void ChannelTransport::hangUp()
{
    std::shared_ptr<link::InProcessChannel> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_end);
    }
    if (old) old->close();
    m_idle.notify_all();
}

// The returned shared_ptr keeps the channel alive for use outside the lock, even if connect() or
// hangUp() replaces it meanwhile.
std::shared_ptr<link::InProcessChannel> ChannelTransport::current(std::uint64_t* session) const
{
    std::lock_guard lock(m_mutex);
    if (session) *session = m_session;
    return m_end;
}

std::uint64_t ChannelTransport::session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

Transport::Status ChannelTransport::readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got, std::uint64_t& session)
{
    got = 0;
    // End and session come from one locked look, so bytes read during a reconnect still carry the
    // number of the channel they came from.
    auto end = current(&session);
    if (!end) return Status::Gone;
    return end->readSome(buf, cap, got) == link::IoStatus::Ok ? Status::Ok : Status::Gone;
}

Transport::Status ChannelTransport::writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put)
{
    put = 0;
    auto end = current();
    if (!end) return Status::Gone;
    return end->writeSome(data, n, put) == link::IoStatus::Ok ? Status::Ok : Status::Gone;
}

void ChannelTransport::wait(bool wantRoom, Clock::time_point until)
{
    auto end = current();
    // An end that is present but closed falls through to the idle wait below.
    if (end && end->isOpen()) {
        end->waitReady(wantRoom, until);
        return;
    }
    // No host: wait for one, or for work of the device's own.
    std::unique_lock lock(m_mutex);
    // Comparing with the end seen earlier catches a connect() or hangUp() that ran before the lock
    // was taken.
    auto ready = [&] { return m_woken || m_end != end; };
    if (until == Clock::time_point::max())
        m_idle.wait(lock, ready);
    else
        m_idle.wait_until(lock, until, ready);
    m_woken = false;
}

void ChannelTransport::wake()
{
    std::shared_ptr<link::InProcessChannel> end;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a waiter between its check and its sleep cannot miss it. It
        // stays set until an idle wait clears it.
        m_woken = true;
        end = m_end;
    }
    if (end) end->wakeReader();
    m_idle.notify_all();
}

} // namespace tellan::devsim::detail
