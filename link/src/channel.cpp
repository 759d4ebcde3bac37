// The tty channel of an open port: non-blocking descriptor, bounded waits, wake-up on close.
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "link/device.h"
#include "termios_util.h"

namespace tellan::link {

namespace {

using Clock = std::chrono::steady_clock;

// Gives poll() its time-out: -1, an endless wait, when timeoutMs is negative, otherwise the whole
// milliseconds left. The fraction is cut, so 0.7 ms left gives 0 and the poll only looks. A passed
// deadline gives 0 too, since poll() would take a negative number as endless.
int remainingMs(Clock::time_point deadline, int timeoutMs)
{
    if (timeoutMs < 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Used by write() alone; read() marks the channel lost on any error but EAGAIN and EINTR.
bool isLinkError(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE || err == ENOTTY;
}

} // namespace

ByteChannel::~ByteChannel() = default;

bool isLineSpeed(long bps)
{
    return detail::lineSpeed(bps) != 0;
}

PortChannel::PortChannel(int fd, std::string path)
    : m_fd(fd), m_closeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_readerWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_path(std::move(path))
{
}

PortChannel::~PortChannel()
{
    close();
}

// Counts the caller in as a user of the descriptor; each true needs exactly one leave(), or
// close() waits forever. Once m_closed is set nobody enters, so the count can only fall.
bool PortChannel::enter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    ++m_users;
    return true;
}

void PortChannel::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_users == 0) m_idle.notify_all();
}

// Only sets a flag: the descriptor stays open until close(), because another thread may still be
// using it.
void PortChannel::markLost()
{
    std::lock_guard lock(m_mutex);
    m_lost = true;
}

bool PortChannel::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return !m_closed && !m_lost;
}

bool PortChannel::isLost() const
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

void PortChannel::close()
{
    std::unique_lock lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
    if (m_closeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_closeFd, &one, sizeof one);
    }
    // Nobody may be inside a read or write when the descriptor goes (its number could be reused).
    m_idle.wait(lock, [this] { return m_users == 0; });
    for (int* fd : {&m_fd, &m_closeFd, &m_readerWakeFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void PortChannel::wakeReader()
{
    if (!enter()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_readerWakeFd, &one, sizeof one);
    leave();
}

IoStatus PortChannel::read(std::uint8_t* buf, std::size_t cap, std::size_t& got, int timeoutMs)
{
    got = 0;
    if (!enter()) return IoStatus::Closed;
    struct Leave
    {
        PortChannel* c;
        ~Leave() { c->leave(); }
    } guard{this};
    if (isLost()) return IoStatus::Lost;

    // A busy line has bytes waiting: take them without a poll first.  A close is still seen at
    // once, by the next call's enter().
    {
        const ssize_t n = ::read(m_fd, buf, cap);
        if (n > 0) {
            got = std::size_t(n);
            return IoStatus::Ok;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            markLost();
            return IoStatus::Lost;
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_closeFd, POLLIN, 0}, {m_readerWakeFd, POLLIN, 0}};
    for (;;) {
        int r = ::poll(fds, 3, remainingMs(deadline, timeoutMs));
        if (r < 0) {
            if (errno == EINTR) continue;
            markLost();
            return IoStatus::Lost;
        }
        if (r == 0) return IoStatus::TimedOut;
        if (fds[1].revents) return IoStatus::Closed;
        if (fds[2].revents) {
            std::uint64_t v;
            [[maybe_unused]] auto n = ::read(m_readerWakeFd, &v, sizeof v);
            return IoStatus::Woken;
        }
        const short ev = fds[0].revents;
        if (ev & POLLIN) {
            ssize_t n = ::read(m_fd, buf, cap);
            if (n > 0) {
                got = std::size_t(n);
                return IoStatus::Ok;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // 0 after readiness is end of file: the other side has hung up.
            markLost();
            return IoStatus::Lost;
        }
        if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
            markLost();
            return IoStatus::Lost;
        }
    }
}

IoStatus PortChannel::write(const std::uint8_t* data, std::size_t n, int timeoutMs)
{
    if (!enter()) return IoStatus::Closed;
    struct Leave
    {
        PortChannel* c;
        ~Leave() { c->leave(); }
    } guard{this};
    if (isLost()) return IoStatus::Lost;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (n > 0) {
        ssize_t w = ::write(m_fd, data, n);
        if (w > 0) {
            data += w;
            n -= std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) {
            if (isLinkError(errno)) markLost();
            return IoStatus::Lost;
        }
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_closeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, remainingMs(deadline, timeoutMs));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return IoStatus::Lost;
        if (r == 0) return IoStatus::TimedOut;
        if (fds[1].revents) return IoStatus::Closed;
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLOUT)) {
            markLost();
            return IoStatus::Lost;
        }
    }
    return IoStatus::Ok;
}

// Drops what the driver has received but nobody has read; bytes already in a FrameDecoder need its
// own reset, which HardReset() requests separately.
void PortChannel::discardInput()
{
    if (!enter()) return;
    ::tcflush(m_fd, TCIFLUSH);
    leave();
}

bool PortChannel::setSpeed(long bps)
{
    // Being counted in keeps close() from releasing the descriptor while its settings change.
    if (!enter()) return false;
    bool ok = detail::applySpeed(m_fd, bps);
    leave();
    return ok;
}

} // namespace tellan::link
