// Named faults of the simulated device, and the filter that bends the bytes it sends.
//
//     Faults f;
//     parseFault("drop=40", f);            // as the program's --fault takes them
//     FaultFilter filter(f);
//     filter.pass(frame, out);             // out gets the frame's bytes, every 40th one lost
//
// The filter is a pure function of the bytes, its counters and its seeded random numbers: the
// same faults and the same frames give the same bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tellan::devsim {

// All off by default.  "Every n-th" counts from the moment the faults are set.
struct Faults
{
    unsigned dropByteEvery = 0;        // drop: every n-th byte the device sends is lost
    unsigned corruptByteEvery = 0;     // corrupt: every n-th byte sent has bits flipped
    unsigned delayByteEvery = 0;       // delay: a pause of byteDelay before every n-th byte sent
    std::chrono::milliseconds byteDelay{0};
    bool noAnswer = false;             // silent: requests are executed and logged but never answered
    std::chrono::milliseconds lateAnswer{0};   // late: every answer leaves this much later
    bool answerTwice = false;          // twice: every answer is sent two times
    std::uint16_t errorReplyCode = 0;  // errors: every answer is followed by an error reply message
    bool flood = false;                // flood: the stream runs as fast as the link takes, beyond its timer rate
    unsigned garbageEvery = 0;         // garbage: random bytes after every n-th frame sent
    unsigned ignoreRequestEvery = 0;   // ignore: every n-th request is lost on its way in
    std::chrono::milliseconds errorReplyDelay{0};   // errordelay: error reply messages follow their answer this much later
    bool refuseBegin = false;          // nobegin: begin communication is refused (4), all else works
    std::optional<std::uint16_t> unansweredQuery = std::nullopt;   // noanswer: the query of this code is never answered
    // badwrite: the next write of this parameter is acknowledged but stores another value (its
    // low bit flipped); the fault then clears itself.
    std::optional<std::uint16_t> badWriteCode = std::nullopt;

    // Bytes per second the delay fault lets through at most; 0 when it does not slow the line.
    double delayRate() const;
};

// Parses one fault as given to the program: "drop=N", "corrupt=N", "delay=N:MS", "silent",
// "late=MS", "twice", "errors=CODE", "errordelay=MS", "nobegin", "noanswer=CODE", "flood",
// "garbage=N", "ignore=N", "badwrite=CODE", or "none".  False (and *error set) when the text names no fault.
bool parseFault(std::string_view text, Faults& faults, std::string* error = nullptr);
// Names the faults of the program's --help, one per line.
const char* faultHelp();

class FaultFilter
{
public:
    struct Counters
    {
        std::uint64_t bytesIn = 0;        // bytes offered by pass()
        std::uint64_t bytesOut = 0;       // bytes appended, garbage included
        std::uint64_t bytesDropped = 0;
        std::uint64_t bytesCorrupted = 0;
        std::uint64_t garbageBytes = 0;
        std::uint64_t frames = 0;
        std::uint64_t requestsIgnored = 0;
    };

    explicit FaultFilter(const Faults& faults = {}, std::uint32_t seed = 12345);

    // New faults; the "every n-th" counts start again (the counters go on).
    void setFaults(const Faults& faults);
    const Faults& faults() const { return m_faults; }

    // Appends one outgoing frame to `out` as the faults bend it.
    // (Not "emit": Qt defines that word away in every file that includes it.)
    void pass(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);
    // The same for frames of `frameSize` bytes each, back to back in `frames`: one append when
    // no fault bends the bytes.
    void passFrames(std::span<const std::uint8_t> frames, std::size_t frameSize, std::vector<std::uint8_t>& out);
    // One request arrived: false when it is lost on its way in.
    bool admitRequest();
    // Bytes that may go before the next pause of the delay fault, `sent` having gone since the
    // faults were set; 0 means a pause is due before the next byte.  SIZE_MAX without the fault.
    std::size_t bytesBeforePause(std::uint64_t sent) const;

    const Counters& counters() const { return m_counters; }

private:
    Faults m_faults;
    std::uint64_t m_bytes = 0, m_frames = 0, m_requests = 0;   // since the faults were set
    Counters m_counters;
    std::mt19937 m_rng;
};

} // namespace tellan::devsim
