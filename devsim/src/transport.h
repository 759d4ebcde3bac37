// The line a simulated device serves (private): a pseudo-terminal, or the device end of an
// in-process channel pair.  Non-blocking reads and writes and one wait for all of them, so that
// one thread multiplexes requests, answers and the stream's timer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/channel.h"

namespace tellan::devsim::detail {

class Transport
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Transport() = default;

    enum class Status
    {
        Ok,       // got/put may be 0: nothing now
        Gone,     // the host's end has gone: nothing more comes, nothing sent arrives
    };
    // `session` tells which connection the bytes came from.
    virtual Status readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got, std::uint64_t& session) = 0;
    virtual Status writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put) = 0;
    // Until input waits, (wantRoom) room to write, wake(), or `until`.
    virtual void wait(bool wantRoom, Clock::time_point until) = 0;
    // Ends a wait from another thread.
    virtual void wake() = 0;
    // The connection served now; bytes of an earlier one are not for it.
    virtual std::uint64_t session() const { return 0; }
};

// A pseudo-terminal: the device keeps the terminal side open too, so the host may come and go.
class PtyTransport final : public Transport
{
public:
    ~PtyTransport() override;
    // Opens the pair; false with one line on stderr on failure.
    bool open();
    const std::string& path() const { return m_path; }

    Status readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got, std::uint64_t& session) override;
    Status writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put) override;
    void wait(bool wantRoom, Clock::time_point until) override;
    void wake() override;

private:
    int m_master = -1, m_slave = -1, m_wake = -1;
    std::string m_path;
};

// The device end of an in-process pair.  A new connection replaces the old one, whose host end
// then sees a lost link.
class ChannelTransport final : public Transport
{
public:
    ~ChannelTransport() override;
    // Makes a new pair, serves its device end, and returns its host end.
    std::shared_ptr<link::ByteChannel> connect();
    void hangUp();   // closes the device end: the host sees a lost link

    Status readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got, std::uint64_t& session) override;
    Status writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put) override;
    void wait(bool wantRoom, Clock::time_point until) override;
    void wake() override;
    std::uint64_t session() const override;

private:
    std::shared_ptr<link::InProcessChannel> current(std::uint64_t* session = nullptr) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<link::InProcessChannel> m_end;
    std::uint64_t m_session = 0;
    bool m_woken = false;
    std::condition_variable m_idle;   // for a wait without a connection
};

} // namespace tellan::devsim::detail
