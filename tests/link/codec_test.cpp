// The frame codec on tables of byte streams.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/frame.h"

using namespace tellan::link;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Holds its own copy of the payload, so the result doesn't depend on the decoder, which goes on to
// other bytes or is destroyed.
struct Decoded
{
    FrameHeader header;
    Bytes payload;
};

// Feeds the whole stream at once when chunk is 0. Otherwise it feeds pieces of that size and
// fetches the finished frames after each one, as a receiver would.
std::vector<Decoded> decodeAll(const Bytes& stream, std::size_t chunk = 0)
{
    FrameDecoder d;
    std::vector<Decoded> out;
    auto drain = [&] {
        FrameView f;
        while (d.next(f)) out.push_back({f.header, Bytes(f.payload().begin(), f.payload().end())});
    };
    if (chunk == 0) {
        d.feed(stream);
        drain();
    } else {
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            // The last piece is cut to what is left of the stream.
            d.feed(stream.data() + i, std::min(chunk, stream.size() - i));
            drain();
        }
    }
    return out;
}

// Gives each seed its own pattern, with values wrapping at 256: seed 17 gives 17 + 310 = 327 at
// index 10, stored as 71.
Bytes payloadOf(std::size_t n, std::uint8_t seed)
{
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = std::uint8_t(seed + 31 * i);
    // Sync bytes inside the payload must not confuse the decoder.
    if (n > 3) p[n / 2] = proto::kSync;
    return p;
}

// The sequence number and the code both follow from the index, so a decoded frame can be traced
// back to its place in the stream.
FrameHeader headerOf(int i)
{
    return {std::uint8_t(i + 1), proto::kClassAnswer, proto::kAck, std::uint16_t(0x0800 + i)};
}

// Frames 0..n-1 with the given payload sizes.
struct Stream
{
    // Runs parallel to payloads: entry i of both belongs to the header headerOf(i).
    std::vector<Bytes> frames;
    std::vector<Bytes> payloads;
    Bytes bytes() const
    {
        Bytes b;
        for (const Bytes& f : frames) b.insert(b.end(), f.begin(), f.end());
        return b;
    }
    // Sums the sizes of the frames before the given one. Passing the index after a frame gives
    // that frame's end.
    std::size_t offsetOf(std::size_t frame) const
    {
        std::size_t o = 0;
        for (std::size_t i = 0; i < frame; ++i) o += frames[i].size();
        return o;
    }
};

// The seed changes with the index, so frames of equal size still differ in content.
Stream makeStream(const std::vector<std::size_t>& sizes)
{
    Stream s;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        s.payloads.push_back(payloadOf(sizes[i], std::uint8_t(i * 17)));
        s.frames.push_back(encodeFrame(headerOf(int(i)), s.payloads.back()));
    }
    return s;
}

// The decoded frames are exactly frames `expect` of the stream, in order.
void expectFrames(const std::vector<Decoded>& got, const Stream& s, const std::vector<std::size_t>& expect,
                  const std::string& what)
{
    // Leaves this helper at once when the counts differ, since the loop below indexes got by the
    // expected count.
    ASSERT_EQ(got.size(), expect.size()) << what;
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const FrameHeader h = headerOf(int(expect[i]));
        EXPECT_EQ(got[i].header.seq, h.seq) << what;
        EXPECT_EQ(got[i].header.code, h.code) << what;
        EXPECT_EQ(got[i].header.cls, h.cls) << what;
        EXPECT_EQ(got[i].header.kind, h.kind) << what;
        EXPECT_EQ(got[i].payload, s.payloads[expect[i]]) << what;
    }
}

// Every frame but `damaged` arrives, in order, and nothing else; the damaged one arrives whole or
// not at all (an inserted byte may be garbage in front of a frame that is still intact).
void expectSurvivors(const std::vector<Decoded>& got, const Stream& s, std::size_t damaged, const std::string& what)
{
    std::vector<std::size_t> expect;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        if (i != damaged) {
            expect.push_back(i);
            continue;
        }
        // The place the damaged frame would have in the output. It counts as arrived only if its
        // code is found there and no frame is missing in total; expectFrames then compares its
        // header and payload like the others.
        const std::size_t at = expect.size();
        if (at < got.size() && got[at].header.code == headerOf(int(i)).code && got.size() == s.frames.size())
            expect.push_back(i);
    }
    expectFrames(got, s, expect, what);
}

} // namespace

// Checks both sums against their published values for the digits 1 to 9, then checks that a sum
// made in pieces equals one made in a single run.
TEST(Crc, KnownCheckValues)
{
    const char* check = "123456789";
    const auto* p = reinterpret_cast<const std::uint8_t*>(check);
    EXPECT_EQ(crc32(p, 9), 0xE3069283u);     // CRC-32C (iSCSI)
    EXPECT_EQ(crc8(p, 9), 0xF4);             // CRC-8/SMBUS (polynomial 0x07)
    EXPECT_EQ(crc32(p, 0), 0u);
    // Incremental use gives the same value, across the 8-byte blocks of the fast path.
    EXPECT_EQ(crc32(p + 5, 4, crc32(p, 5)), 0xE3069283u);
    Bytes big(1000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
    // The split at 333 is 41 blocks of 8 and 5 bytes over, so the second part starts in the middle
    // of a block.
    EXPECT_EQ(crc32(big.data() + 333, 667, crc32(big.data(), 333)), crc32(big.data(), 1000));
}

// Fifteen bytes: 9 of header, 2 of payload and 4 of check. Length and code are big-endian. The
// header check covers the first 8 bytes, and the final check covers header and payload together,
// 11 bytes here.
TEST(Codec, EncodesTheDocumentedLayout)
{
    const Bytes payload = {0x12, 0x34};
    const Bytes f = encodeFrame({7, proto::kClassRequest, std::uint8_t(proto::Request::SendWords), 0x0801}, payload);
    ASSERT_EQ(f.size(), 15u);
    EXPECT_EQ(f[0], 0xA5);
    EXPECT_EQ(f[1], 0x00);
    EXPECT_EQ(f[2], 0x02);
    EXPECT_EQ(f[3], 7);
    EXPECT_EQ(f[4], 0x10);
    EXPECT_EQ(f[5], 0x02);
    EXPECT_EQ(f[6], 0x08);
    EXPECT_EQ(f[7], 0x01);
    EXPECT_EQ(f[8], crc8(f.data(), 8));
    EXPECT_EQ(f[9], 0x12);
    EXPECT_EQ(f[10], 0x34);
    EXPECT_EQ(getU32(&f[11]), crc32(f.data(), 11));
}

// Covers the empty payload and the largest one allowed. One byte more is refused by both forms of
// encodeFrame, with an empty vector or a size of 0.
TEST(Codec, PayloadSizesRoundTrip)
{
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(200), proto::kMaxPayload}) {
        const Stream s = makeStream({n});
        expectFrames(decodeAll(s.bytes()), s, {0}, "payload " + std::to_string(n));
    }
    EXPECT_TRUE(encodeFrame(headerOf(0), Bytes(proto::kMaxPayload + 1)).empty());
    std::uint8_t buf[proto::kMaxFrame + 16];
    EXPECT_EQ(encodeFrame(buf, headerOf(0), buf, proto::kMaxPayload + 1), 0u);
}

TEST(Codec, DecodeAtStatuses)
{
    const Bytes f = encodeFrame(headerOf(0), payloadOf(10, 1));
    EXPECT_EQ(decodeAt({}).status, DecodeStatus::NeedMore);
    // Every proper beginning of a good frame must ask for more, never be rejected, or frames that
    // arrive in pieces would be lost.
    for (std::size_t n = 1; n < f.size(); ++n) EXPECT_EQ(decodeAt({f.data(), n}).status, DecodeStatus::NeedMore) << n;
    const DecodeResult r = decodeAt(f);
    ASSERT_EQ(r.status, DecodeStatus::Valid);
    EXPECT_EQ(r.size, f.size());
    const Bytes garbage = {0x00, 0x11, 0xA5, 0x22};
    // For an invalid start the size says how many bytes to skip: here 2, for 0x00 and 0x11.
    const DecodeResult g = decodeAt(garbage);
    EXPECT_EQ(g.status, DecodeStatus::Invalid);
    EXPECT_EQ(g.size, 2u);   // straight to the next sync byte
}

TEST(Codec, WholeFramesSplitAtEveryByteBoundary)
{
    const Stream s = makeStream({0, 4, 37, 200, 4});
    const Bytes all = s.bytes();
    // Both ends are included, so the first or the second feed is empty once. The five frames make
    // 310 bytes, which gives 311 cuts.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
        FrameDecoder d;
        std::vector<Decoded> got;
        FrameView f;
        d.feed(all.data(), cut);
        while (d.next(f)) got.push_back({f.header, Bytes(f.payload().begin(), f.payload().end())});
        d.feed(all.data() + cut, all.size() - cut);
        while (d.next(f)) got.push_back({f.header, Bytes(f.payload().begin(), f.payload().end())});
        expectFrames(got, s, {0, 1, 2, 3, 4}, "cut at " + std::to_string(cut));
    }
    // The sizes below 9 split even the header over several feeds.
    for (std::size_t chunk : {1, 2, 3, 7, 13, 64})
        expectFrames(decodeAll(all, chunk), s, {0, 1, 2, 3, 4}, "chunks of " + std::to_string(chunk));
}

TEST(Codec, GarbageBeforeAndBetweenFrames)
{
    const Stream s = makeStream({4, 0, 100});
    const std::vector<Bytes> garbage = {
        {},
        {0x00},
        {0xA5},
        {0xA5, 0xA5, 0xA5},
        {0xA5, 0x00, 0x04, 0x01},                    // a header cut short
        {0xA5, 0xFF, 0xFF, 0x01, 0x80, 0x06, 0, 0, 0}, // a header with a bad check
        Bytes(300, 0xA5),
        Bytes(1000, 0x55),
    };
    // The garbage stands before the first frame, between the frames and after the last. A cut
    // header such as 0xA5, 0x00, 0x04, 0x01 takes the first five bytes of the next frame as the
    // rest of its own header. The decoder then has to go back and find the real sync byte among
    // them.
    for (std::size_t gi = 0; gi < garbage.size(); ++gi) {
        Bytes stream = garbage[gi];
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            stream.insert(stream.end(), s.frames[i].begin(), s.frames[i].end());
            stream.insert(stream.end(), garbage[gi].begin(), garbage[gi].end());
        }
        expectFrames(decodeAll(stream), s, {0, 1, 2}, "garbage " + std::to_string(gi));
        expectFrames(decodeAll(stream, 5), s, {0, 1, 2}, "garbage in chunks " + std::to_string(gi));
    }
}

// Each single byte of the middle frame dropped, inserted or flipped: the frames around it arrive.
TEST(Codec, EveryByteDroppedInsertedOrFlipped)
{
    for (std::size_t size : {std::size_t(0), std::size_t(4), std::size_t(33), std::size_t(200), proto::kMaxPayload}) {
        const Stream s = makeStream({8, size, 8, 0, 8});
        const Bytes all = s.bytes();
        // The bytes of frame 1 only. With a payload of 4 that is 21 to 37, as the frame ahead has
        // 8 + 13 = 21 bytes.
        const std::size_t begin = s.offsetOf(1), end = s.offsetOf(2);
        const std::vector<std::size_t> survivors = {0, 2, 3, 4};
        for (std::size_t pos = begin; pos < end; ++pos) {
            const std::string at = "payload " + std::to_string(size) + ", byte " + std::to_string(pos - begin);
            Bytes dropped = all;
            dropped.erase(dropped.begin() + std::ptrdiff_t(pos));
            expectFrames(decodeAll(dropped), s, survivors, "dropped " + at);

            for (std::uint8_t extra : {std::uint8_t(0x00), std::uint8_t(0xA5), std::uint8_t(0xFF)}) {
                Bytes inserted = all;
                inserted.insert(inserted.begin() + std::ptrdiff_t(pos), extra);
                // An insertion at the very start leaves the frame whole behind one stray byte, so
                // here, unlike with a dropped or flipped byte, it is allowed to arrive.
                expectSurvivors(decodeAll(inserted), s, 1, "inserted before " + at);
            }
            // Flips the lowest bit, the highest bit and all bits. Wherever it happens, in the
            // length, a check or the payload, the frame must be refused and the ones behind it
            // still found.
            for (std::uint8_t mask : {std::uint8_t(0x01), std::uint8_t(0x80), std::uint8_t(0xFF)}) {
                Bytes flipped = all;
                flipped[pos] ^= mask;
                expectFrames(decodeAll(flipped), s, survivors, "flipped " + at);
            }
        }
    }
}

TEST(Codec, OversizedLengthsAreRejectedAtOnce)
{
    const Stream s = makeStream({4});
    for (std::size_t len : {proto::kMaxPayload + 1, std::size_t(1000), std::size_t(0xFFFF)}) {
        // A header that is well formed but for its length.
        Bytes h = {proto::kSync, std::uint8_t(len >> 8), std::uint8_t(len), 1, proto::kClassAnswer, proto::kAck, 0, 0, 0};
        // A correct check leaves the length as the only reason to refuse the header.
        h[8] = crc8(h.data(), 8);
        EXPECT_EQ(decodeAt(h).status, DecodeStatus::Invalid) << len;
        Bytes stream = h;
        stream.insert(stream.end(), s.frames[0].begin(), s.frames[0].end());
        // The frame behind it comes out without waiting for `len` more bytes.
        FrameDecoder d;
        d.feed(stream);
        FrameView f;
        // If the decoder believed the length, it would wait here for up to 65535 bytes and hold
        // back the good frame.
        ASSERT_TRUE(d.next(f)) << len;
        EXPECT_EQ(f.header.code, headerOf(0).code);
        EXPECT_EQ(d.stats().badHeaders, 1u);
    }
}

TEST(Codec, DecoderHoldsAtMostOneFrameOfUndecidedBytes)
{
    FrameDecoder d;
    Bytes noise(5000);
    // The step 37 is odd, so all 256 byte values occur in each run of 256, and the noise holds a
    // sync byte again and again.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 37 + 11);
    d.feed(noise);
    FrameView f;
    while (d.next(f)) {
    }
    // Once no more frames come out, what remains can only be the beginning of one, and that is
    // shorter than the largest whole frame.
    EXPECT_LT(d.pending(), proto::kMaxFrame);
}

TEST(Codec, FixFrameChecksRepairsAnEditedFrame)
{
    Bytes f = encodeFrame(headerOf(3), payloadOf(20, 9));
    // Byte 12 is the fourth payload byte and byte 5 the kind, so the final check and the header
    // check are both wrong until fixFrameChecks recomputes them.
    f[12] ^= 0x40;
    f[5] = proto::kNak;
    EXPECT_NE(decodeAt(f).status, DecodeStatus::Valid);
    ASSERT_TRUE(fixFrameChecks(f));
    const DecodeResult r = decodeAt(f);
    ASSERT_EQ(r.status, DecodeStatus::Valid);
    EXPECT_EQ(r.frame.header.kind, proto::kNak);
    // Five bytes don't even hold a header, so there is nothing to repair.
    Bytes shortFrame(5, 0);
    EXPECT_FALSE(fixFrameChecks(shortFrame));
}

// The line goes quiet with a frame unfinished: what the receiver may give up, and what it keeps.
TEST(Codec, QuietLineGivesUpOnlyFramesThatCannotBeFinished)
{
    const Stream s = makeStream({4, 30});
    const Bytes& a = s.frames[0];
    const Bytes& b = s.frames[1];
    Bytes cut = encodeFrame(headerOf(9), payloadOf(400, 3));
    cut.resize(proto::kHeaderSize + 6);   // promises 400 bytes, sends 6
    struct Case
    {
        const char* name;
        Bytes stream;
        std::vector<std::size_t> frames;   // of s, after the line went quiet
        std::size_t pending;               // undecided bytes left
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A frame is given up only when a whole valid one lies behind it. A cut frame with nothing
    // behind it stays pending in full, because its missing bytes may still arrive.
    const std::vector<Case> cases = {
        {"cut frame, then two whole ones", cat({cut, a, b}), {0, 1}, 0},
        {"cut frame, whole one, half of the next", cat({cut, a, Bytes(b.begin(), b.begin() + 20)}), {0}, 20},
        {"cut frame alone", cut, {}, cut.size()},
        {"half a frame: it may still come", Bytes(b.begin(), b.begin() + 20), {}, 20},
        {"a frame missing its last byte", Bytes(b.begin(), b.end() - 1), {}, b.size() - 1},
        {"two cut frames, then a whole one", cat({cut, cut, a}), {0}, 0},
    };
    for (const Case& c : cases) {
        FrameDecoder d;
        d.feed(c.stream);
        std::vector<Decoded> got;
        FrameView f;
        auto drain = [&] {
            while (d.next(f)) got.push_back({f.header, Bytes(f.payload().begin(), f.payload().end())});
        };
        // The cut header promises 413 bytes and the longest stream here has 75, so the decoder is
        // still waiting and hands out nothing.
        drain();
        EXPECT_TRUE(got.empty()) << c.name;   // nothing before the line went quiet
        while (d.skipStalled()) drain();
        // The loop above repeats until skipStalled finds nothing more to give up, since two cut
        // frames in a row take more than one step.
        expectFrames(got, s, c.frames, c.name);
        // Shows that the bytes of a frame that could still be completed were kept, for example 20
        // of the 43 bytes of b.
        EXPECT_EQ(d.pending(), c.pending) << c.name;
    }
}
