// The frame decoder alone, as the plain fuzz target runs it: no property checks beyond the
// decoder's own bounds, so that the fuzzer spends its time in the decoder (the harness of
// frame_harness.h checks the properties, at a fraction of the rate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tellan::fuzz {

// Decodes the input as a receiver would: the first byte cuts it into two reads (so the decoder
// keeps undecided bytes across a feed), then the line goes quiet.  Returns an empty string, or
// which bound a decoded frame or the decoder's buffer broke.
std::string decodeOnly(const std::uint8_t* data, std::size_t size);

} // namespace tellan::fuzz
