// The frame decoder's fuzz harness, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tellan::fuzz {

// Runs one input.  The first byte chooses the mode: even, the rest is raw bytes for the decoder;
// odd, it describes well-formed frames (their checks fixed up), garbage and at most one damaged
// byte.  Returns an empty string when every property held, else what failed.
std::string runFrameHarness(const std::uint8_t* data, std::size_t size);

} // namespace tellan::fuzz
