#include "frame_harness.h"

#include <algorithm>
#include <vector>

#include "link/frame.h"

namespace tellan::fuzz {

namespace {

using namespace tellan::link;
using Bytes = std::vector<std::uint8_t>;

// Reads the input front to back; past its end every read gives 0.
class Input
{
public:
    Input(const std::uint8_t* d, std::size_t n) : m_d(d), m_n(n) {}
    std::uint8_t byte() { return m_i < m_n ? m_d[m_i++] : 0; }
    std::uint16_t word() { return std::uint16_t(byte() << 8 | byte()); }
    bool more() const { return m_i < m_n; }

private:
    const std::uint8_t* m_d;
    std::size_t m_n, m_i = 0;
};

struct Frame
{
    FrameHeader header;
    Bytes payload;
    bool operator==(const Frame& o) const
    {
        return header.seq == o.header.seq && header.cls == o.header.cls && header.kind == o.header.kind &&
               header.code == o.header.code && payload == o.payload;
    }
};

// Decodes `stream` in chunks whose sizes come from `cuts` (0: all at once), checking what every
// decoded frame must satisfy.  With `quietAtEnd` the line then goes quiet: unfinished frames are
// given up as the receiver does.
std::string decode(const Bytes& stream, const Bytes& cuts, std::vector<Frame>& out, bool quietAtEnd = false)
{
    FrameDecoder d;
    std::size_t at = 0, c = 0;
    bool quiet = false;
    while (at < stream.size() || quiet) {
        if (quiet) {
            quiet = d.skipStalled();
            if (!quiet) break;
        } else {
            std::size_t n = cuts.empty() ? stream.size() : std::size_t(cuts[c++ % cuts.size()]) + 1;
            n = std::min(n, stream.size() - at);
            d.feed(stream.data() + at, n);
            at += n;
            quiet = quietAtEnd && at == stream.size();
        }
        FrameView f;
        while (d.next(f)) {
            if (f.bytes.size() < proto::kMinFrame || f.bytes.size() > proto::kMaxFrame) return "frame size out of bounds";
            if (f.payload().size() != f.bytes.size() - proto::kMinFrame) return "payload size disagrees";
            if (decodeAt(f.bytes).status != DecodeStatus::Valid) return "a decoded frame does not decode again";
            const Bytes again = encodeFrame(f.header, f.payload());
            if (!std::equal(again.begin(), again.end(), f.bytes.begin(), f.bytes.end()))
                return "a decoded frame does not encode to its own bytes";
            out.push_back({f.header, Bytes(f.payload().begin(), f.payload().end())});
        }
        if (d.pending() >= proto::kMaxFrame) return "the decoder holds more than one frame of undecided bytes";
    }
    return {};
}

std::string rawMode(Input& in, const Bytes& rest)
{
    // The same bytes fed whole and in pieces give the same frames.
    Bytes cuts;
    for (int i = 0; i < 8; ++i) cuts.push_back(in.byte());
    std::vector<Frame> whole, pieces;
    if (auto e = decode(rest, {}, whole, true); !e.empty()) return e;
    if (auto e = decode(rest, cuts, pieces, true); !e.empty()) return e;
    if (whole != pieces) return "chunking changed the frames decoded";
    return {};
}

std::uint8_t noSync(std::uint8_t b) { return b == proto::kSync ? std::uint8_t(0x5A) : b; }

std::string frameMode(Input& in)
{
    const int count = 1 + in.byte() % 6;
    const std::uint8_t damage = in.byte();        // 0..2: drop, insert, flip; else none
    const bool damaged = damage % 4 != 3;
    const std::size_t victim = in.byte() % std::size_t(count);
    const std::uint16_t where = in.word();
    const std::uint8_t extra = in.byte();
    // Without damage the decoder never looks inside a frame, so the fields may hold sync bytes;
    // with damage it searches them, and a frame crafted inside another would be found: that is
    // framing, not a fault, so the fields the input controls then hold none.
    auto field = [&](std::uint8_t b) { return damaged ? noSync(b) : b; };

    std::vector<Frame> frames;
    std::vector<Bytes> wire;
    Bytes stream, cuts;
    std::size_t victimAt = 0;
    for (int i = 0; i < count; ++i) {
        Frame f;
        f.header = {field(in.byte()), field(in.byte()), field(in.byte()), 0};
        f.header.code = std::uint16_t(field(in.byte()) << 8 | field(in.byte()));
        const std::size_t n = in.word() % (proto::kMaxPayload + 1);
        for (std::size_t k = 0; k < n && in.more(); ++k) f.payload.push_back(field(in.byte()));
        Bytes w = encodeFrame(f.header, f.payload);
        // Round trip through the fix-up the fuzzer relies on.
        Bytes edited = w;
        edited[8] ^= 0xFF;
        if (!fixFrameChecks(edited) || edited != w) return "fixFrameChecks does not restore a frame";
        const int garbage = in.byte() % 16;
        for (int g = 0; g < garbage; ++g) stream.push_back(noSync(in.byte()));
        if (std::size_t(i) == victim) victimAt = stream.size();
        stream.insert(stream.end(), w.begin(), w.end());
        frames.push_back(std::move(f));
        wire.push_back(std::move(w));
    }
    for (int i = 0; i < 4; ++i) cuts.push_back(in.byte());

    if (damaged) {
        const std::size_t pos = victimAt + where % wire[victim].size();
        if (damage % 4 == 0) stream.erase(stream.begin() + std::ptrdiff_t(pos));
        if (damage % 4 == 1) stream.insert(stream.begin() + std::ptrdiff_t(pos), extra);
        if (damage % 4 == 2) stream[pos] ^= std::uint8_t(extra | 1);
    }

    // Without damage every frame arrives.  With damage at most one frame is lost, and it is the
    // damaged one; a flipped byte always spoils it.  A dropped or inserted byte can instead leave it
    // whole and spoil its successor: a frame that ends with a byte its neighbour begins with is the
    // same stream whichever of the two loses that byte.
    auto judge = [&](const std::vector<Frame>& got) -> std::string {
        if (!damaged) return got == frames ? std::string() : "frames lost or invented";
        if (got == frames) return damage % 4 == 2 ? "a flipped frame was accepted" : "";
        if (got.size() + 1 != frames.size()) return "more than the damaged frame was lost";
        auto without = [&](std::size_t k) {
            std::vector<Frame> rest = frames;
            rest.erase(rest.begin() + std::ptrdiff_t(k));
            return rest;
        };
        if (got == without(victim)) return {};
        if (damage % 4 != 2 && victim + 1 < frames.size() && got == without(victim + 1)) return {};
        return "frames lost or changed away from the damage";
    };

    // A damaged header can claim a length that the rest of this finite stream does not fill.  On a
    // live link either the line goes quiet and the receiver gives the unfinished frame up, or more
    // bytes come and decide it (filler without sync bytes stands in for them).  Both keep the rule.
    std::vector<Frame> quiet;
    if (auto e = decode(stream, cuts, quiet, true); !e.empty()) return e;
    if (auto e = judge(quiet); !e.empty()) return "quiet line: " + e;
    stream.insert(stream.end(), proto::kMaxFrame, std::uint8_t(0));
    std::vector<Frame> got;
    if (auto e = decode(stream, cuts, got); !e.empty()) return e;
    return judge(got);
}

} // namespace

std::string runFrameHarness(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return {};
    Input in(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        Bytes rest(data + 1, data + size);
        return rawMode(in, rest);
    }
    return frameMode(in);
}

} // namespace tellan::fuzz
