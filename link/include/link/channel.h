// Byte channels: what the message layer reads and writes, whatever carries the bytes.
//
//   ByteChannel <- PortChannel        a tty opened with termios (link/device.h)
//               <- InProcessChannel   one end of an in-process pair (tests, the simulated device)
//
// The message layer knows frames, not descriptors: it takes any open ByteChannel from the port
// object.  A pair made by makeChannelPair() behaves like the two sides of a pseudo-terminal:
// bounded buffers each way, a write that waits for room, and a lost link when the other end closes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link_export.h"

namespace tellan::link {

// Outcome of a channel read or write.
enum class IoStatus
{
    Ok,        // bytes moved
    TimedOut,  // nothing within the bound
    Woken,     // wakeReader() ended the wait
    Closed,    // this end was closed (or its port object destroyed)
    Lost,      // the link broke: the other side hung up, the device was unplugged, an I/O error
};

// Thread-safe: one reader and one writer may use a channel at the same time while any thread
// closes it; closing wakes both at once.
class LINK_EXPORT ByteChannel
{
public:
    ByteChannel() = default;
    virtual ~ByteChannel();
    ByteChannel(const ByteChannel&) = delete;
    ByteChannel& operator=(const ByteChannel&) = delete;

    // Reads up to `cap` bytes, waiting at most timeoutMs (< 0: no bound) for the first one.
    virtual IoStatus read(std::uint8_t* buf, std::size_t cap, std::size_t& got, int timeoutMs) = 0;
    // Writes all `n` bytes within timeoutMs (< 0: no bound); anything less is a failure.
    virtual IoStatus write(const std::uint8_t* data, std::size_t n, int timeoutMs) = 0;
    // Drops input not yet read.
    virtual void discardInput() = 0;
    // False for a speed the line does not know.
    virtual bool setSpeed(long bitsPerSecond) = 0;
    virtual void close() = 0;            // idempotent; wakes readers and writers
    virtual bool isOpen() const = 0;     // neither closed nor lost
    virtual bool isLost() const = 0;
    // Ends the read waiting now with Woken, or the next one when none waits: how a receiver is
    // stopped without closing the port under its other users.
    virtual void wakeReader() = 0;
};

// Speeds a serial line can be set to (those termios knows).
LINK_EXPORT bool isLineSpeed(long bitsPerSecond);

namespace detail {
struct PairCore;
}

// One end of an in-process pair.  Besides the blocking calls of ByteChannel it offers the
// non-blocking ones a server needs to multiplex reading, writing and its own timers on one thread.
class LINK_EXPORT InProcessChannel final : public ByteChannel
{
public:
    using Clock = std::chrono::steady_clock;

    InProcessChannel(std::shared_ptr<detail::PairCore> core, int side);
    ~InProcessChannel() override;

    IoStatus read(std::uint8_t* buf, std::size_t cap, std::size_t& got, int timeoutMs) override;
    IoStatus write(const std::uint8_t* data, std::size_t n, int timeoutMs) override;
    void discardInput() override;
    bool setSpeed(long bitsPerSecond) override;
    void close() override;
    bool isOpen() const override;
    bool isLost() const override;
    void wakeReader() override;

    // What is there now (Ok with got == 0 when nothing is), without waiting.
    IoStatus readSome(std::uint8_t* buf, std::size_t cap, std::size_t& got);
    // What fits now (Ok with put == 0 when the buffer is full), without waiting.
    IoStatus writeSome(const std::uint8_t* data, std::size_t n, std::size_t& put);
    // Waits until input waits, or (with wantRoom) there is room to write, or a wake, a close, the
    // other end's close, or the deadline.  A wake is consumed.
    void waitReady(bool wantRoom, Clock::time_point deadline);
    // The other end has closed: nothing more will come, nothing written will arrive.
    bool peerClosed() const;
    long speed() const;

private:
    std::shared_ptr<detail::PairCore> m_core;
    int m_side;
};

struct ChannelPair
{
    std::shared_ptr<InProcessChannel> host;     // for the port object and the message layer
    std::shared_ptr<InProcessChannel> device;   // for the simulated device
};

// Two connected ends with `capacity` bytes of buffer each way (a pseudo-terminal holds a few KiB).
LINK_EXPORT ChannelPair makeChannelPair(std::size_t capacity = 16 * 1024);

} // namespace tellan::link
