/*
 * Feeds one input to a frame decoder in two reads, drains it after each read and each stalled
 * skip, and returns the first broken bound as text.
 */
#include "decode_only.h"

#include "link/frame.h"

namespace tellan::fuzz {

using namespace tellan::link;

std::string decodeOnly(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return {};
    // Scales the first byte to 0 .. size - 1, both ends included: with size 101, 128 gives 12800 /
    // 255 = 50 bytes, 255 all 100.
    const std::size_t cut = std::size_t(data[0]) * (size - 1) / 255;
    const std::uint8_t* in = data + 1;
    // One decoder for every input, emptied first: no allocation per input.
    static FrameDecoder d;
    d.reset();
    FrameView f;
    auto drain = [&]() -> const char* {
        while (d.next(f))
            if (f.bytes.size() < proto::kMinFrame || f.bytes.size() > proto::kMaxFrame) return "frame size out of bounds";
        return d.pending() >= proto::kMaxFrame ? "more than one frame of undecided bytes" : nullptr;
    };
    d.feed(in, cut);
    if (const char* e = drain()) return e;
    d.feed(in + cut, size - 1 - cut);
    if (const char* e = drain()) return e;
    while (d.skipStalled())
        if (const char* e = drain()) return e;
    return {};
}

} // namespace tellan::fuzz
