// The profile parser's fuzz harness, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tellan::fuzz {

// Runs one input: byte 0 chooses the key to write (an existing one, a new one in an existing
// section, or one in a new section), byte 1 the value, the rest is the file.  Every key is read,
// the one write is made, and then: the written value reads back (from the cached copy and from
// the file), every other key reads as before, and no line that the write did not change differs
// by a byte; a refused write leaves the file as it was.  Returns an empty string when all held,
// else what failed.
std::string runProfileHarness(const std::uint8_t* data, std::size_t size);

} // namespace tellan::fuzz
