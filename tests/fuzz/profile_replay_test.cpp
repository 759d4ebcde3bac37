// The profile parser's fuzz harness over its seed corpus and mutations of it, so that every
// build exercises it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "profile_harness.h"

namespace {

// The order of directory entries is unspecified, so the same random numbers may pick other seeds
// on another machine; the printed bytes identify a failing input, its number does not.
std::vector<std::vector<std::uint8_t>> seeds()
{
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& e : std::filesystem::directory_iterator(PROFILE_CORPUS)) {
        std::ifstream in(e.path(), std::ios::binary);
        all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// The input as C string text, to paste into a test or a corpus file.
std::string escaped(const std::vector<std::uint8_t>& v)
{
    std::string out;
    char buf[8];
    for (std::uint8_t b : v) {
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') out.push_back(char(b));
        else {
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out;
}

} // namespace

TEST(ProfileFuzzReplay, SeedsEveryKeyAndValue)
{
    const auto corpus = seeds();
    // Stops a wrong or nearly empty corpus directory from passing with hardly any input run.
    ASSERT_GE(corpus.size(), 5u);
    for (const auto& seed : corpus)
        for (unsigned key = 0; key < 12; ++key)
            for (unsigned value : {0u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 13u, 200u}) {
                auto v = seed;
                // Pads with zeros, so that both choice bytes exist before they are overwritten. A
                // seed's own choices are never used here; value 200 rewrites an existing key with
                // the value it has.
                if (v.size() < 2) v.resize(2);
                v[0] = std::uint8_t(key);
                v[1] = std::uint8_t(value);
                const std::string failure = tellan::fuzz::runProfileHarness(v.data(), v.size());
                ASSERT_TRUE(failure.empty()) << failure << " (key " << key << ", value " << value << ")";
            }
}

TEST(ProfileFuzzReplay, MutatedSeeds)
{
    const auto corpus = seeds();
    // The fixed seed makes the generator's sequence the same in each run.
    std::mt19937 rng(17);
    // Bytes that matter to the parser, more often than chance gives them.
    const std::uint8_t special[] = {'\n', '\r', '[', ']', '=', ';', '"', ' ', 0xE9, 0xC3, 0xA9, 0xFF, 0xFE, 0xEF, 0xBB, 0xBF, 0};
    for (int i = 0; i < 1500; ++i) {
        auto v = corpus[rng() % corpus.size()];
        const int edits = 1 + int(rng() % 6);
        // Erasing can empty the input, and the modulus below needs at least one byte.
        for (int e = 0; e < edits && !v.empty(); ++e) {
            // The first two bytes are mutated too, so an edit may change the chosen key or value,
            // and inserting or erasing there shifts file bytes into or out of those places.
            const std::size_t at = rng() % v.size();
            const std::uint8_t b = rng() % 2 ? special[rng() % sizeof special] : std::uint8_t(rng());
            switch (rng() % 3) {
            case 0: v[at] = b; break;
            case 1: v.insert(v.begin() + long(at), b); break;
            default: v.erase(v.begin() + long(at)); break;
            }
        }
        const std::string failure = tellan::fuzz::runProfileHarness(v.data(), v.size());
        ASSERT_TRUE(failure.empty()) << "input " << i << ": " << failure << "\n\"" << escaped(v) << "\"";
    }
}
