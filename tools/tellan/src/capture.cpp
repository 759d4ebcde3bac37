/*
 * Plays the device's end of a link on a background thread: start() opens a pseudo-terminal pair
 * and an eventfd, then serve() reads request frames from the master, answers them and records the
 * 16-bit parameter writes. The caller uses path() as the port. m_writes is shared between the
 * threads under m_mutex; the descriptors are set before the thread starts and closed after it is
 * joined, so they need no lock.
 */
#include "capture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "link/frame.h"

namespace tellan::cli {

namespace proto = tellan::link::proto;

AcceptingDevice::~AcceptingDevice()
{
    stop();
}

bool AcceptingDevice::start(std::string* error)
{
    auto fail = [&](const char* what) {
        // errno is read before stop() runs, because the close calls there may overwrite it.
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        stop();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) return fail("cannot open a pseudo-terminal");
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("cannot set up a pseudo-terminal");
    m_path = name;
    // Held open for the stand-in's life, so that the master never sees a hang-up between the
    // moments the port opens and closes its own side.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return fail("cannot open the pseudo-terminal");
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return fail("cannot make an event descriptor");
    m_thread = std::thread([this] { serve(); });
    return true;
}

// Works after a start() that failed halfway and may be called twice: a thread that never started
// is not joined, and a descriptor still at -1 is not closed. The recorded writes stay readable
// afterwards.
void AcceptingDevice::stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0) ::close(m_wake);
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_wake = m_master = m_slave = -1;
}

std::vector<ParamWrite> AcceptingDevice::writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void AcceptingDevice::serve()
{
    tellan::link::FrameDecoder decoder;
    std::vector<std::uint8_t> last;   // the last request's header and payload, to spot a retry
    std::vector<std::uint8_t> answer;
    std::uint8_t buf[4096];
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the master is read, so a stop wins over input that is still waiting.
        if (fds[1].revents) return;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
        decoder.feed(buf, std::size_t(n));
        tellan::link::FrameView f;
        while (decoder.next(f)) {
            const auto& h = f.header;
            if (h.cls != proto::kClassRequest && h.cls != proto::kClassRetry) continue;
            const auto pl = f.payload();
            // The frame class is left out of the key, so that a retry compares equal to the
            // request it repeats. A retry that does not match the last request is handled as new,
            // and its write is recorded.
            std::vector<std::uint8_t> key{h.seq, h.kind, std::uint8_t(h.code >> 8), std::uint8_t(h.code)};
            key.insert(key.end(), pl.begin(), pl.end());
            const bool retry = h.cls == proto::kClassRetry && key == last;
            if (!retry) {
                last = key;
                const bool write = h.kind == std::uint8_t(proto::Request::SendData) ||
                                   h.kind == std::uint8_t(proto::Request::SendWords);
                if (write && h.code < 0x2000 && pl.size() == 2) {
                    std::lock_guard lock(m_mutex);
                    m_writes.push_back({h.code, tellan::link::getU16(pl.data())});
                }
            }
            std::vector<std::uint8_t> payload{0, 0};   // reply code 0: accepted
            if (h.kind == std::uint8_t(proto::Request::Begin)) payload.push_back(1);   // protocol version
            // A query for 4 bytes gets 2 + 4 = 6 bytes back: the reply code, then zeros.
            if (h.kind == std::uint8_t(proto::Request::Query) && pl.size() == 2)
                payload.resize(2 + tellan::link::getU16(pl.data()), 0);
            answer = tellan::link::encodeFrame({h.seq, proto::kClassAnswer, proto::kAck, h.code}, payload);
            // One write may take only part of the frame; done counts what went out, and the rest
            // is tried again.
            for (std::size_t done = 0; done < answer.size();) {
                const ssize_t w = ::write(m_master, answer.data() + done, answer.size() - done);
                if (w < 0 && errno != EINTR && errno != EAGAIN) return;
                if (w > 0) done += std::size_t(w);
            }
        }
    }
}

} // namespace tellan::cli
