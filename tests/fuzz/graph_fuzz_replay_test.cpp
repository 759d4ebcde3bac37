// The chart and gauge fuzz harnesses over their seed corpora and generated inputs, so that every
// build (the sanitizer builds too) draws what the fuzzer starts from.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "graph_harness.h"

namespace {

// Reads each file whole and in binary, so that no byte is translated. A missing directory makes
// directory_iterator throw, which fails the test instead of passing it without inputs.
std::vector<std::vector<std::uint8_t>> seeds(const char* target)
{
    std::vector<std::vector<std::uint8_t>> out;
    const std::filesystem::path dir = std::filesystem::path(TELLAN_FUZZ_CORPUS) / target;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

template <class Harness> void replay(const char* target, Harness run, unsigned seed, int generated)
{
    const auto corpus = seeds(target);
    // An emptied corpus would otherwise pass in silence, as the loop below would have nothing to
    // run.
    EXPECT_GE(corpus.size(), 4u) << target;
    for (const auto& in : corpus) {
        const std::string failure = run(in.data(), in.size());
        EXPECT_TRUE(failure.empty()) << target << ": " << failure;
    }
    // mt19937 gives the same sequence everywhere for one seed, so a reported index names the same
    // input on the next run. Lengths run from 0 to 599 bytes.
    std::mt19937 rng(seed);
    for (int i = 0; i < generated; ++i) {
        std::vector<std::uint8_t> in(rng() % 600);
        for (auto& b : in) b = std::uint8_t(rng());
        const std::string failure = run(in.data(), in.size());
        // Leaves replay at the first failure, which the macro allows only in a function returning
        // void.
        ASSERT_TRUE(failure.empty()) << target << " generated input " << i << ": " << failure;
    }
}

} // namespace

TEST(GraphFuzzReplay, Charts)
{
    replay("fuzz_chart", tellan::fuzz::runChartHarness, 7, 300);
}

TEST(GraphFuzzReplay, GaugesAndPies)
{
    replay("fuzz_gauges", tellan::fuzz::runGaugeHarness, 8, 300);
}

TEST(GraphFuzzReplay, EmptyInputs)
{
    EXPECT_TRUE(tellan::fuzz::runChartHarness(nullptr, 0).empty());
    EXPECT_TRUE(tellan::fuzz::runGaugeHarness(nullptr, 0).empty());
}
