// The fuzz harness over a fixed, generated set of inputs, so that every build exercises it.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frame_harness.h"
#include "link/frame.h"

namespace {

std::vector<std::uint8_t> input(std::mt19937& rng, std::uint8_t mode, std::size_t n)
{
    std::vector<std::uint8_t> v(n + 1);
    v[0] = mode;
    for (std::size_t i = 1; i < v.size(); ++i) v[i] = std::uint8_t(rng());
    return v;
}

} // namespace

TEST(FuzzReplay, RawBytes)
{
    std::mt19937 rng(1);
    for (int i = 0; i < 2000; ++i) {
        auto v = input(rng, 0, rng() % 2048);
        // Sprinkle sync bytes and real frames so that the decoder gets past its first check.
        for (std::size_t k = 1; k < v.size(); k += 1 + rng() % 40) v[k] = 0xA5;
        if (i % 3 == 0 && v.size() > 40) {
            const std::uint8_t payload[4] = {1, 2, 3, 4};
            auto f = tellan::link::encodeFrame({1, 0xF0, 0xFE, 0}, payload);
            std::copy(f.begin(), f.end(), v.begin() + 1 + std::ptrdiff_t(rng() % (v.size() - f.size())));
        }
        const std::string failure = tellan::fuzz::runFrameHarness(v.data(), v.size());
        ASSERT_TRUE(failure.empty()) << "input " << i << ": " << failure;
    }
}

TEST(FuzzReplay, FramesWithFixedUpChecks)
{
    std::mt19937 rng(2);
    for (int i = 0; i < 3000; ++i) {
        auto v = input(rng, 1, 16 + rng() % 3000);
        // Mostly small payloads, so that several frames fit: the length words come from the input.
        for (std::size_t k = 1; k + 1 < v.size(); k += 7) v[k] &= 0x01;
        const std::string failure = tellan::fuzz::runFrameHarness(v.data(), v.size());
        ASSERT_TRUE(failure.empty()) << "input " << i << ": " << failure;
    }
}

TEST(FuzzReplay, EmptyAndTinyInputs)
{
    EXPECT_TRUE(tellan::fuzz::runFrameHarness(nullptr, 0).empty());
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t one[1] = {std::uint8_t(b)};
        EXPECT_TRUE(tellan::fuzz::runFrameHarness(one, 1).empty()) << b;
        const std::uint8_t two[2] = {std::uint8_t(b), 0xA5};
        EXPECT_TRUE(tellan::fuzz::runFrameHarness(two, 2).empty()) << b;
    }
}

TEST(FuzzReplay, InputsTheFuzzerFound)
{
    // A frame that lost a zero byte of its CRC: the filler's zero completes it again, a quiet line
    // gives it up; both are within the rule.
    const std::vector<std::uint8_t> filledByFiller = {0x55, 0x00, 0x00, 0x01, 0xf6, 0xff, 0x85, 0x00, 0xff, 0x00,
                                                      0x00, 0x00, 0x00, 0x14, 0x00, 0xfb, 0xff, 0x87, 0x00, 0x00};
    for (const auto& v : {filledByFiller}) {
        const std::string failure = tellan::fuzz::runFrameHarness(v.data(), v.size());
        EXPECT_TRUE(failure.empty()) << failure;
    }
}
