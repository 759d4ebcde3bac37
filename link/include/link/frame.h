// Frame codec of the wire protocol (docs/protocol.md): pure functions of bytes, no I/O.
// Shared by the message layer and the simulated device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link_export.h"

namespace tellan::link {

namespace proto {
inline constexpr std::uint8_t kSync = 0xA5;
inline constexpr std::size_t kHeaderSize = 9;
inline constexpr std::size_t kCrcSize = 4;
inline constexpr std::size_t kMaxPayload = 512;
inline constexpr std::size_t kMinFrame = kHeaderSize + kCrcSize;
inline constexpr std::size_t kMaxFrame = kHeaderSize + kMaxPayload + kCrcSize;

// Byte 4: message class.
inline constexpr std::uint8_t kClassRequest = 0x10;
inline constexpr std::uint8_t kClassRetry = 0x11;     // a request sent again
inline constexpr std::uint8_t kClassAnswer = 0x80;
inline constexpr std::uint8_t kClassMessage = 0xF0;   // unsolicited: real-time sample, stop
inline constexpr std::uint8_t kClassError = 0xFC;     // unsolicited: error reply

// Byte 5: kinds of answers and unsolicited messages.
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kRealTime = 0xFE;
inline constexpr std::uint8_t kStop = 0x71;
inline constexpr std::uint8_t kErrorReply = 0x7E;

// Byte 5 of requests.
enum class Request : std::uint8_t
{
    SendData = 0x01,
    SendWords = 0x02,
    Query = 0x03,
    ModeChange = 0x04,
    StartTest = 0x05,
    EndTest = 0x06,
    OpenCtrl = 0x07,
    CloseCtrl = 0x08,
    Begin = 0x09,
    HardReset = 0x0A,
    ProgramBegin = 0x0B,
    ProgramData = 0x0C,
    ProgramEnd = 0x0D,
};
LINK_EXPORT const char* requestName(std::uint8_t kind);   // "SendData", ...; "?" when unknown

// Reply codes of answers (payload bytes 0-1).
inline constexpr std::uint16_t kReplyOk = 0;
inline constexpr std::uint16_t kReplyUnknown = 1;
inline constexpr std::uint16_t kReplyBadLength = 2;
inline constexpr std::uint16_t kReplyBadValue = 3;
inline constexpr std::uint16_t kReplyNotNow = 4;
inline constexpr std::uint16_t kReplyVerifyFailed = 5;
inline constexpr std::uint16_t kReplyEeprom = 24;
inline constexpr std::uint16_t kReplyIdentityStored = 89;
inline constexpr std::uint16_t kReplyInvalidRecord = 90;
// Host-side codes, never on the wire.
inline constexpr std::uint16_t kReplyNoAnswer = 0xFFFF;
inline constexpr std::uint16_t kReplyLinkDown = 0xFFFE;
inline constexpr std::uint16_t kReplyBadCall = 0xFFFD;

inline constexpr std::size_t kProgramChunk = 256;
} // namespace proto

// CRC-32C (Castagnoli); pass the previous result as `crc` to continue over more bytes.
LINK_EXPORT std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);
LINK_EXPORT std::uint8_t crc8(const std::uint8_t* data, std::size_t n);

struct FrameHeader
{
    std::uint8_t seq = 0;
    std::uint8_t cls = 0;
    std::uint8_t kind = 0;
    std::uint16_t code = 0;
};

// A decoded frame.  `bytes` is the whole frame as received; payload() points into it.  Both stay
// valid until the decoder is fed again.
struct FrameView
{
    FrameHeader header;
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t> payload() const { return bytes.subspan(proto::kHeaderSize, bytes.size() - proto::kMinFrame); }
};

// Encodes one frame into `out` (at least kMinFrame + payload bytes); returns its size, or 0 when
// the payload is longer than kMaxPayload.
LINK_EXPORT std::size_t encodeFrame(std::uint8_t* out, const FrameHeader& h, const std::uint8_t* payload, std::size_t n);
LINK_EXPORT std::vector<std::uint8_t> encodeFrame(const FrameHeader& h, std::span<const std::uint8_t> payload = {});
// Recomputes the header check and CRC-32 of a frame in place (the fuzzer's fix-up); the length
// field must already match.  False when it does not.
LINK_EXPORT bool fixFrameChecks(std::span<std::uint8_t> frame);

enum class DecodeStatus
{
    NeedMore,   // the bytes could begin a frame; wait for more
    Valid,      // a frame of `size` bytes begins here
    Invalid,    // no frame begins here: skip `size` bytes and look again
};

struct DecodeResult
{
    DecodeStatus status;
    std::size_t size;
    FrameView frame;   // when Valid
};

// Decides what the bytes at the start of `in` are.  Pure.
LINK_EXPORT DecodeResult decodeAt(std::span<const std::uint8_t> in);

struct DecoderStats
{
    std::uint64_t frames = 0;
    std::uint64_t skippedBytes = 0;   // bytes that belonged to no frame
    std::uint64_t badHeaders = 0;     // header check failed, length too big, or given up by skipStalled()
    std::uint64_t badCrc = 0;
};

// Stream decoder: feed bytes as they arrive, take frames out with next().  Holds at most one
// maximum frame of undecided bytes plus the last chunk fed.
class LINK_EXPORT FrameDecoder
{
public:
    void feed(const std::uint8_t* data, std::size_t n);
    void feed(std::span<const std::uint8_t> data) { feed(data.data(), data.size()); }
    // The next complete frame, or false when more bytes are needed.  The frame's spans stay
    // valid until the next feed() or reset().
    bool next(FrameView& out);
    void reset();                                   // forget undecided bytes
    // For a line that has gone quiet with a frame unfinished: when a whole frame follows the
    // unfinished one's start, that start was no frame (a truncated or damaged one), so it is
    // skipped up to the whole frame, which next() then returns.  False when nothing was skipped;
    // an unfinished frame with nothing whole behind it may still be completed by later bytes.
    bool skipStalled();
    std::size_t pending() const { return m_buf.size() - m_pos; }
    const DecoderStats& stats() const { return m_stats; }

private:
    std::vector<std::uint8_t> m_buf;
    std::size_t m_pos = 0;
    DecoderStats m_stats;
};

// The quiet-line rule that both sides follow (docs/protocol.md, "Decoding"): once the line has
// been quiet for kQuietMs with undecided bytes, look for a whole frame behind them
// (FrameDecoder::skipStalled), and look again only after more bytes came, since nothing else can
// complete a frame behind them.
class QuietLine
{
public:
    static constexpr int kQuietMs = 20;

    // Undecided bytes that a quiet spell may free: worth a shorter wait.
    bool armed(const FrameDecoder& d) const { return d.pending() && !m_looked; }
    // More bytes were fed.
    void fed() { m_looked = false; }
    // The line was quiet for kQuietMs: true when frames became decodable (take them with next()).
    bool quiet(FrameDecoder& d)
    {
        if (!armed(d)) return false;
        m_looked = !d.skipStalled();
        return !m_looked;
    }

private:
    bool m_looked = false;
};

// Big-endian helpers.
inline void putU16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
inline void putU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24); p[1] = std::uint8_t(v >> 16); p[2] = std::uint8_t(v >> 8); p[3] = std::uint8_t(v);
}
inline std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t getU32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace tellan::link
