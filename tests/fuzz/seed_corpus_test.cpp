// The seed corpora that CI's fuzz runs start from, replayed through the same entry points, so that
// every build runs them and a seed that no longer decodes as intended is noticed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "decode_only.h"
#include "frame_harness.h"
#include "link/frame.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> seeds(const char* target)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(TELLAN_FUZZ_CORPUS) / target))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// The whole frames a decoder finds in the bytes, the line going quiet at their end.
std::size_t framesIn(const std::vector<std::uint8_t>& bytes)
{
    tellan::link::FrameDecoder d;
    d.feed(bytes);
    std::size_t n = 0;
    tellan::link::FrameView f;
    do
        while (d.next(f)) ++n;
    while (d.skipStalled());
    return n;
}

} // namespace

TEST(FuzzSeeds, PlainDecoderSeedsDecodeAndHoldFrames)
{
    const auto files = seeds("fuzz_frame_decode");
    ASSERT_GE(files.size(), 4u);
    std::size_t withFrames = 0;
    for (const fs::path& p : files) {
        const auto v = readFile(p);
        ASSERT_FALSE(v.empty()) << p;
        EXPECT_EQ(tellan::fuzz::decodeOnly(v.data(), v.size()), "") << p;
        // Past the first byte (where the input is cut into two reads) the seed holds frames to mutate.
        if (framesIn(std::vector<std::uint8_t>(v.begin() + 1, v.end())) > 0) ++withFrames;
    }
    EXPECT_EQ(withFrames, files.size());
}

TEST(FuzzSeeds, HarnessSeedsHoldEveryProperty)
{
    const auto files = seeds("fuzz_frame_decoder");
    ASSERT_GE(files.size(), 2u);
    for (const fs::path& p : files) {
        const auto v = readFile(p);
        EXPECT_EQ(tellan::fuzz::runFrameHarness(v.data(), v.size()), "") << p;
    }
}
