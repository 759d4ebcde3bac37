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
    std::uint16_t word()
    {
        const std::uint8_t high = byte();   // the operands of | are not sequenced
        return std::uint16_t(high << 8 | byte());
    }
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

// Where in the stream a frame was found, and its size.
struct Place
{
    std::size_t at, size;
    bool operator==(const Place&) const = default;
};

// The checks, bit by bit: independent of the decoder's tables and instructions.
std::uint8_t plainCrc8(const std::uint8_t* p, std::size_t n)
{
    std::uint8_t c = 0;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = std::uint8_t(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    }
    return c;
}
std::uint32_t plainCrc32c(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    return ~c;
}

enum class Candidate
{
    NoFrame,
    Unfinished,
    Whole,
};

// What the bytes from `at` are, read plainly off the protocol's rule; `size` is set when Whole.
Candidate candidate(const Bytes& s, std::size_t at, std::size_t& size)
{
    if (s[at] != proto::kSync) return Candidate::NoFrame;
    const std::size_t left = s.size() - at;
    if (left < proto::kHeaderSize) return Candidate::Unfinished;
    const std::uint8_t* p = s.data() + at;
    const std::size_t n = std::size_t(p[1]) << 8 | p[2];
    if (plainCrc8(p, 8) != p[8] || n > proto::kMaxPayload) return Candidate::NoFrame;
    if (left < proto::kMinFrame + n) return Candidate::Unfinished;
    const std::uint8_t* c = p + proto::kHeaderSize + n;
    const std::uint32_t sent = std::uint32_t(c[0]) << 24 | std::uint32_t(c[1]) << 16 | std::uint32_t(c[2]) << 8 | c[3];
    if (plainCrc32c(p, proto::kHeaderSize + n) != sent) return Candidate::NoFrame;
    size = proto::kMinFrame + n;
    return Candidate::Whole;
}

// The frames the protocol's decoding rule finds in `s`, a byte at a time: a sync byte that begins
// no frame is dropped alone; with `quietAtEnd` an unfinished frame is given up for the first whole
// frame behind its start, and kept when there is none.
std::vector<Place> reference(const Bytes& s, bool quietAtEnd)
{
    std::vector<Place> out;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t size = 0;
        switch (candidate(s, at, size)) {
        case Candidate::NoFrame:
            ++at;
            break;
        case Candidate::Whole:
            out.push_back({at, size});
            at += size;
            break;
        case Candidate::Unfinished: {
            std::size_t next = at + 1;
            while (quietAtEnd && next < s.size() && candidate(s, next, size) != Candidate::Whole) ++next;
            if (!quietAtEnd || next >= s.size()) return out;
            at = next;
            break;
        }
        }
    }
    return out;
}

// Decodes `stream` in chunks whose sizes come from `cuts` (0: all at once), checking what every
// decoded frame must satisfy and that the frames are those the protocol's rule finds, at the same
// places.  With `quietAtEnd` the line then goes quiet: unfinished frames are given up as the
// receiver does.
std::string decode(const Bytes& stream, const Bytes& cuts, std::vector<Frame>& out, std::vector<Place>& places,
                   bool quietAtEnd = false)
{
    FrameDecoder d;
    std::size_t at = 0, c = 0, framed = 0;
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
            // Every byte consumed is counted as skipped or as part of a frame.
            const std::size_t from = std::size_t(d.stats().skippedBytes) + framed;
            if (from + f.bytes.size() > stream.size() ||
                !std::equal(f.bytes.begin(), f.bytes.end(), stream.begin() + std::ptrdiff_t(from)))
                return "a decoded frame is not where the bytes skipped before it put it";
            framed += f.bytes.size();
            places.push_back({from, f.bytes.size()});
            out.push_back({f.header, Bytes(f.payload().begin(), f.payload().end())});
        }
        if (d.pending() >= proto::kMaxFrame) return "the decoder holds more than one frame of undecided bytes";
    }
    if (places != reference(stream, quietAtEnd)) return "the frames found are not those the decoding rule finds";
    return {};
}

std::string rawMode(Input& in, const Bytes& rest)
{
    // The same bytes fed whole and in pieces give the same frames.
    Bytes cuts;
    for (int i = 0; i < 8; ++i) cuts.push_back(in.byte());
    std::vector<Frame> whole, pieces;
    std::vector<Place> wholeAt, piecesAt;
    if (auto e = decode(rest, {}, whole, wholeAt, true); !e.empty()) return e;
    if (auto e = decode(rest, cuts, pieces, piecesAt, true); !e.empty()) return e;
    if (whole != pieces || wholeAt != piecesAt) return "chunking changed the frames decoded";
    return {};
}

std::uint8_t noSync(std::uint8_t b) { return b == proto::kSync ? std::uint8_t(0x5A) : b; }

std::string frameMode(Input& in)
{
    const int count = 1 + in.byte() % 6;
    const std::uint8_t damage = in.byte() % 4;   // 0..2: drop, insert, flip; 3: none
    const bool damaged = damage != 3;
    const std::size_t victim = in.byte() % std::size_t(count);
    const std::uint16_t where = in.word();
    const std::uint8_t extra = in.byte();

    // The fields may hold sync bytes: the decoder never looks inside a whole frame, and inside a
    // damaged one it must keep its footing on them.  The garbage between frames holds none, so
    // that without damage the frames sent are exactly what must be found.
    std::vector<Bytes> wire;
    std::vector<std::size_t> sentAt;
    Bytes stream, cuts;
    for (int i = 0; i < count; ++i) {
        FrameHeader h = {in.byte(), in.byte(), in.byte(), 0};
        h.code = in.word();
        Bytes payload;
        const std::size_t n = in.word() % (proto::kMaxPayload + 1);
        for (std::size_t k = 0; k < n && in.more(); ++k) payload.push_back(in.byte());
        Bytes w = encodeFrame(h, payload);
        // Round trip through the fix-up the fuzzer relies on.
        Bytes edited = w;
        edited[8] ^= 0xFF;
        if (!fixFrameChecks(edited) || edited != w) return "fixFrameChecks does not restore a frame";
        const int garbage = in.byte() % 16;
        for (int g = 0; g < garbage; ++g) stream.push_back(noSync(in.byte()));
        sentAt.push_back(stream.size());
        stream.insert(stream.end(), w.begin(), w.end());
        wire.push_back(std::move(w));
    }
    for (int i = 0; i < 4; ++i) cuts.push_back(in.byte());

    const std::size_t pos = sentAt[victim] + where % wire[victim].size();
    if (damage == 0) stream.erase(stream.begin() + std::ptrdiff_t(pos));
    if (damage == 1) stream.insert(stream.begin() + std::ptrdiff_t(pos), extra);
    if (damage == 2) stream[pos] ^= std::uint8_t(extra | 1);

    // Where each frame stands whole after the damage, if anywhere.  An untouched frame stands at its
    // place, moved by a byte dropped or inserted before it.  The damaged frame can stand whole too,
    // a byte off, when the byte dropped or inserted at its edge equals its neighbour's.
    constexpr std::size_t kNowhere = ~std::size_t(0);
    std::vector<std::size_t> standsAt(wire.size(), kNowhere);
    auto standsWhole = [&](std::size_t i, std::size_t at) {
        return at + wire[i].size() <= stream.size() &&
               std::equal(wire[i].begin(), wire[i].end(), stream.begin() + std::ptrdiff_t(at));
    };
    for (std::size_t i = 0; i < wire.size(); ++i) {
        std::size_t at = sentAt[i];
        if (damage == 0 && at > pos) --at;
        if (damage == 1 && at >= pos) ++at;
        if (standsWhole(i, at)) standsAt[i] = at;
        else if (i == victim && damage != 2 && sentAt[i] > 0 && standsWhole(i, sentAt[i] - 1))
            standsAt[i] = sentAt[i] - 1;
        else if (i == victim && damage != 2 && standsWhole(i, sentAt[i] + 1))
            standsAt[i] = sentAt[i] + 1;
    }

    // Every frame that stands whole is found, unless a frame found before it covers its start; the
    // others found lie in bytes that the damage spoiled (a sync byte there, made or left by the
    // damage, that begins a frame whose checks hold: that is a frame on the wire, not a fault).  A
    // flipped byte always spoils its frame.  Without damage exactly the frames sent are found.
    auto judge = [&](const std::vector<Place>& got) -> std::string {
        auto covered = [&](std::size_t at) {
            return std::any_of(got.begin(), got.end(), [&](const Place& p) { return p.at < at && at < p.at + p.size; });
        };
        for (const Place& p : got) {
            if (damage == 2 && p.at == sentAt[victim]) return "a flipped frame was accepted";
            for (std::size_t i = 0; i < wire.size(); ++i) {
                const std::size_t at = standsAt[i];
                if (at != kNowhere && at < p.at && p.at < at + wire[i].size() && !covered(at))
                    return "a frame was found inside a whole one";
            }
        }
        for (std::size_t i = 0; i < wire.size(); ++i) {
            const std::size_t at = standsAt[i];
            if (at == kNowhere || covered(at)) continue;
            if (std::none_of(got.begin(), got.end(), [&](const Place& p) { return p.at == at; }))
                return damaged ? "a frame the damage left whole was lost" : "frames lost or invented";
        }
        if (!damaged && got.size() != wire.size()) return "frames lost or invented";
        return {};
    };

    // A damaged header can claim a length that the rest of this finite stream does not fill.  On a
    // live link either the line goes quiet and the receiver gives the unfinished frame up, or more
    // bytes come and decide it (filler without sync bytes stands in for them).  Both keep the rule.
    std::vector<Frame> frames;
    std::vector<Place> quiet;
    if (auto e = decode(stream, cuts, frames, quiet, true); !e.empty()) return e;
    if (auto e = judge(quiet); !e.empty()) return "quiet line: " + e;
    stream.insert(stream.end(), proto::kMaxFrame, std::uint8_t(0));
    std::vector<Place> filled;
    frames.clear();
    if (auto e = decode(stream, cuts, frames, filled); !e.empty()) return e;
    return judge(filled);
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
